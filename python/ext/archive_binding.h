// The catalogue of an archive for zrsp.index() and zrsp.Catalogue: one
// file read as `zrsp index` reads it (a dict, so that it can travel from a
// Dask worker to the caller), the catalogue written by the tool's own code,
// and the plan of an export. Built where the wheel's build found SQLite and
// libcrypto; elsewhere the module has none of it.
#pragma once

#include <pybind11/pybind11.h>

namespace zrsp_python {

namespace py = pybind11;

void RegisterArchive(py::module_& m);

}  // namespace zrsp_python
