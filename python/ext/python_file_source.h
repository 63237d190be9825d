// A Python file object (opened in binary mode: a file, io.BytesIO, a socket's
// makefile("rb"), ...) as the recording layer's byte source. The layer reads
// with the GIL released, so every call takes the GIL for the time it talks
// to the object. An exception the object raises is kept and raised again to
// the caller as it is, in place of the layer's error.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "zrsp/byte_source.h"

namespace zrsp_python {

namespace py = pybind11;

struct PythonFile {
    py::object readinto, read, seek;  // seek is None for a file that cannot seek
    uint64_t base = 0;                // where the file stood when it was opened: offset 0
    std::string name;
    std::optional<py::error_already_set> pending;  // raised by the object, not yet passed on
};

// `file` must have readinto() or read(); it seeks if seekable() says so.
// Offsets count from where it stands now.
std::unique_ptr<zrsp::recording::ByteSource> PythonFileSource(
    const py::object& file, const std::shared_ptr<PythonFile>& state);

}  // namespace zrsp_python
