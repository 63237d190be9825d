// zrsp._zrsp.PacketFlag: the recording layer's packet flags with their
// values, from which the package's zrsp.PacketFlags takes its own.
#pragma once

#include <pybind11/pybind11.h>

namespace zrsp_python {

namespace py = pybind11;

void RegisterPacketFlags(py::module_& m);

}  // namespace zrsp_python
