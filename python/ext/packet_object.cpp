/*
 * Turns packets of the recording layer into Python's Packet objects and decides who holds their
 * bytes. MakePacket either copies the bytes at once or ties the packet to a Lease that the caller
 * ends later. After that the data and view attributes look for a copy first and then for a valid
 * lease, and raise BufferError when there is neither. The other attributes are plain fields and
 * stay readable after the lease has ended.
 */
#include "packet_object.h"

#include <pybind11/stl.h>

#include <cstdio>

#include "utc_datetime.h"

namespace zrsp_python {

namespace rec = zrsp::recording;

// With `copy` the lease is not used and may be null. Without it, only the lease's owner is set
// here: its data and size, which Data() and view() read, are the caller's to fill in.
PacketObject MakePacket(rec::Packet&& packet, const rec::Rational& timeBase, bool copy,
                        std::shared_ptr<Lease> lease) {
    // The bytes are kept as bytes or leased: the packet's share of the
    // chunk it was read from would only hold that chunk longer. The share
    // is moved, not copied, as a Python loop pays for every count it
    // changes.
    std::shared_ptr<const uint8_t> share = std::move(packet.owner);
    PacketObject p;
    // Copies the plain fields. The owner was moved out above, so this assignment changes no
    // reference count and the new packet holds no share of the chunk.
    static_cast<rec::Packet&>(p) = packet;
    // The pointer would dangle once the share is gone; null makes a mistaken use fail at once.
    p.data = nullptr;
    p.timeBase = timeBase;
    if (copy) {
        // `share` still lives in this scope and keeps packet.data readable while Python copies it;
        // it is dropped on return.
        p.bytes = py::bytes(reinterpret_cast<const char*>(packet.data), packet.size);
    } else {
        // The lease, not the packet, now keeps the memory alive, so ending the lease can free it
        // although Python still holds the packet.
        if (lease) lease->owner = std::move(share);
        p.lease = std::move(lease);
    }
    return p;
}

namespace {
// The first call under a lease makes the copy and stores it, so later calls return the same
// object, even after the lease has ended. The copy therefore has to be asked for while the lease
// is valid.
py::object Data(PacketObject& p) {
    // This tests whether an object is held, not its length: an empty packet's b"" counts as a
    // copy.
    if (p.bytes) return p.bytes;
    if (!p.lease || !p.lease->valid) {
        throw py::buffer_error(kStaleData);
    }
    p.bytes = py::bytes(reinterpret_cast<const char*>(p.lease->data), p.lease->size);
    return p.bytes;
}
}  // namespace

py::object NewPacket(PacketObject&& packet) { return py::cast(std::move(packet)); }

void RegisterPacket(py::module_& m) {
    py::class_<PacketObject> cls(m, "Packet", R"doc(
One packet: a video frame (an MPEG-4 visual elementary stream piece) or a
block of audio samples, in decode order, with its time.

pts, dts and duration count ticks of the stream's time_base; time is the pts
on the recording's timeline in seconds; datetime the wall clock at the pts
(UTC) where the recording has one.)doc");
    cls.def_readonly("stream", &rec::Packet::stream, "Index of its stream in Recording.streams.")
        .def_property_readonly(
            "type",
            [](const PacketObject& p) {
                // Whatever is not video is reported as audio; a further media type would need its
                // own case here and in __repr__.
                return p.type == rec::MediaType::kVideo ? "video" : "audio";
            },
            "'video' or 'audio'.")
        .def_property_readonly("key", &rec::Packet::key, "A key frame (every audio packet is one).")
        .def_readonly("pts", &rec::Packet::pts)
        .def_readonly("dts", &rec::Packet::dts)
        .def_readonly("duration", &rec::Packet::duration)
        .def_property_readonly(
            "time_base",
            [](const PacketObject& p) {
                // A Fraction keeps the tick exact, where a float would round: 1/90000 has no
                // finite binary form. The import is cheap after the first time, as Python keeps
                // loaded modules.
                return py::module_::import("fractions")
                    .attr("Fraction")(p.timeBase.num, p.timeBase.den);
            },
            "Seconds per tick of pts, dts and duration, a Fraction.")
        .def_property_readonly(
            "time", [](const PacketObject& p) { return static_cast<double>(p.timeUs) / 1e6; },
            "The pts on the timeline, in seconds.")
        .def_readonly("time_us", &rec::Packet::timeUs, "The pts on the timeline, in microseconds.")
        .def_property_readonly(
            "datetime", [](const PacketObject& p) { return UtcDatetimeOrNone(p.utcUs); },
            "The wall clock at the pts, a datetime in UTC; None without a wall clock.")
        .def_readonly("utc_us", &rec::Packet::utcUs,
                      "The wall clock in microseconds since 1970 (UTC), or None.")
        .def_readonly("offset", &rec::Packet::offset,
                      "Where the frame begins in the input, or None where that is not known.")
        .def_readonly("flags", &rec::Packet::flags,
                      "PacketFlags: KEY, DISCONTINUITY, RECOVERED, DROPPED, PLACEHOLDER, PARTIAL.")
        .def_readonly("segment", &rec::Packet::segment,
                      "Index of its segment in Recording.segments.")
        .def_readonly("samples", &rec::Packet::samples, "Audio: samples per channel; 0 for video.")
        .def_readonly("size", &rec::Packet::size)
        .def("__len__", [](const PacketObject& p) { return p.size; })
        .def_property_readonly("data", &Data, R"doc(
The bytes. Copied when the packet was made, unless packets(copy=False) was
asked for: then the copy is made here, and only while the recording is still
on this packet (BufferError after that).)doc")
        .def(
            "view",
            [](PacketObject& p) -> py::object {
                // Once a copy exists it is preferred, also for a leased packet whose data has been
                // read: view() then gives a memoryview of that copy, which does not expire.
                if (p.bytes) return py::memoryview(p.bytes);
                if (!p.lease || !p.lease->valid) {
                    throw py::buffer_error(kStaleData);
                }
                // The view shares the packet's lease, so both end together, and the view remains
                // usable if the Packet object itself is dropped first.
                return NewPacketView(PacketView(p.lease, 0, p.lease->size));
            },
            R"doc(
The bytes without a copy. With packets(copy=False) a PacketView into the
recording's memory, valid until the recording moves on (then BufferError);
otherwise a memoryview of the copy.)doc")
        .def("__repr__", [](const PacketObject& p) {
            // snprintf cuts text that is too long instead of overrunning the buffer. A video key
            // frame at 1500000 microseconds shows as "video key" with time=1.500000.
            char text[160];
            std::snprintf(text, sizeof text,
                          "<zrsp.Packet stream=%d %s%s pts=%lld time=%.6f size=%zu>", p.stream,
                          p.type == rec::MediaType::kVideo ? "video" : "audio",
                          p.key() ? " key" : "", static_cast<long long>(p.pts),
                          static_cast<double>(p.timeUs) / 1e6, p.size);
            return std::string(text);
        });
}

}  // namespace zrsp_python
