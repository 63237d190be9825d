/*
 * Exposes the recording layer's flag bits as a Python enum, with values taken from the C++
 * constants so that the two cannot drift apart.
 */
#include "packet_flags.h"

#include "zrsp/recording_types.h"

namespace zrsp_python {

namespace rec = zrsp::recording;

void RegisterPacketFlags(py::module_& m) {
    // py::arithmetic allows the members in bit operations with integers, as in `packet.flags &
    // PacketFlag.KEY`.
    py::enum_<rec::PacketFlag>(m, "PacketFlag", py::arithmetic(),
                               "The bits of Packet.flags, as the recording layer sets them.")
        .value("KEY", rec::kPacketKey)
        .value("DISCONTINUITY", rec::kPacketDiscontinuity)
        .value("RECOVERED", rec::kPacketRecovered)
        .value("DROPPED", rec::kPacketDropped)
        .value("PLACEHOLDER", rec::kPacketPlaceholder)
        .value("PARTIAL", rec::kPacketPartial);
}

}  // namespace zrsp_python
