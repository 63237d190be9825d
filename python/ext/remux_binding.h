// zrsp.remux(): the remux library that the zrsp tool's remux command runs,
// from a path or a binary file object to a path or a binary file object.
// Built where the wheel's build found the remux library (libavformat and
// libavcodec present); elsewhere the module has no remux().
#pragma once

#include <pybind11/pybind11.h>

namespace zrsp_python {

namespace py = pybind11;

void RegisterRemux(py::module_& m);

}  // namespace zrsp_python
