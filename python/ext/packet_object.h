// zrsp.Packet: one packet of a recording as Python sees it. Its bytes are
// either copied when it is made (bytes, valid for ever) or, when the caller
// asked for no copies, leased from the recording until the next packet
// (see packet_view.h).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "packet_view.h"
#include "zrsp/recording_types.h"

namespace zrsp_python {

namespace py = pybind11;

// The packet's fields are zrsp.Packet's attributes as they are
// (def_readonly). Its data and owner are not used: the bytes are held below.
struct PacketObject : zrsp::recording::Packet {
    zrsp::recording::Rational timeBase;
    py::object bytes;              // the copy, once made
    std::shared_ptr<Lease> lease;  // without a copy: the bytes, until the recording moves on
};

// `copy`: the bytes are copied now; otherwise they are leased under `lease`
// (which the caller ends when the recording moves on), which takes
// `packet`'s share of them.
PacketObject MakePacket(zrsp::recording::Packet&& packet, const zrsp::recording::Rational& timeBase,
                        bool copy, std::shared_ptr<Lease> lease);

// The Python object for `packet` (RegisterPacket must have run).
py::object NewPacket(PacketObject&& packet);

void RegisterPacket(py::module_& m);

}  // namespace zrsp_python
