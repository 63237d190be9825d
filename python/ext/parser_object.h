// zrsp.Parser: the library's parsers for push-style use, one frame stream
// (the records of the C interface) per Parser. Each feed() hands the library
// its bytes (a chunk of more than 64 KiB in pieces of 64 KiB, which the
// library always takes) and takes every frame, as the host rules ask; the
// frames' bytes are copied, since the library reuses its memory on the next
// call. close() ends the input, and the library hands out the frame it still
// holds (formats 1 and 5).
#pragma once

#include <pybind11/pybind11.h>

namespace zrsp_python {

namespace py = pybind11;

void RegisterParser(py::module_& m);

}  // namespace zrsp_python
