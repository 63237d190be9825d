// zrsp.Parser: the library's C interface for push-style use, one handle per
// Parser. Each feed() is one ZRSP_InputData (a chunk of more than 64 KiB is
// pushed in pieces of 64 KiB, which the library always takes) followed by
// taking every frame, as the host rules ask; the frames' bytes are copied,
// since the library reuses its memory on the next call. close() pushes what
// makes the library hand out the frame it still holds (formats 1 and 5).
#pragma once

#include <pybind11/pybind11.h>

namespace zrsp_python {

namespace py = pybind11;

void RegisterParser(py::module_& m);

}  // namespace zrsp_python
