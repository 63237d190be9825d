// The recording layer's errors as Python exceptions, with the messages the
// command-line tool prints: zrsp.FormatError for a stream that is not one of
// the library's framings, OSError (FileNotFoundError, PermissionError, ...) for
// files, ValueError for bad arguments, RuntimeError for the library's own
// failures.
#pragma once

#include <pybind11/pybind11.h>

#include "zrsp/recording_types.h"

namespace zrsp_python {

namespace py = pybind11;

// Creates FormatError in `m` and translates zrsp::recording::Error wherever
// it leaves a binding.
void RegisterErrors(py::module_& m);

// Sets the Python exception for `error`, as the translator does; for code
// that Python calls without pybind11 in between.
void SetPythonError(const zrsp::recording::Error& error);

}  // namespace zrsp_python
