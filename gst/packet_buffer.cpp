#include "packet_buffer.h"

#include <memory>

namespace zrsp_gst {

GstClockTime TicksToClockTime(int64_t ticks, const rec::Rational& timeBase) {
    if (ticks < 0 || timeBase.num <= 0 || timeBase.den <= 0) return GST_CLOCK_TIME_NONE;
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) *
                                      static_cast<unsigned __int128>(timeBase.num) * GST_SECOND;
    const unsigned __int128 den = static_cast<unsigned __int128>(timeBase.den);
    const unsigned __int128 ns = (product + den / 2) / den;
    return ns >= GST_CLOCK_TIME_NONE ? GST_CLOCK_TIME_NONE : static_cast<GstClockTime>(ns);
}

int64_t ClockTimeToUs(GstClockTime time) {
    return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<int64_t>(time / GST_USECOND) : 0;
}

GstCaps* UnixTimestampCaps() { return gst_caps_new_empty_simple("timestamp/x-unix"); }

namespace {
void DropShare(gpointer share) { delete static_cast<std::shared_ptr<const uint8_t>*>(share); }

// The packet's bytes without a copy where the packet owns them: the buffer
// keeps a share of them, read only.
GstBuffer* BufferOfBytes(const rec::Packet& packet) {
    if (!packet.owner || packet.size == 0) return gst_buffer_new_memdup(packet.data, packet.size);
    auto* share = new std::shared_ptr<const uint8_t>(packet.owner);
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(packet.data),
                                       packet.size, 0, packet.size, share, DropShare);
}
}  // namespace

GstBuffer* BufferForPacket(const rec::Packet& packet, const rec::StreamInfo& stream,
                           GstCaps* unixCaps) {
    GstBuffer* buffer = BufferOfBytes(packet);
    GST_BUFFER_PTS(buffer) = TicksToClockTime(packet.pts, stream.timeBase);
    // Without B-frames the decode order is the display order; with them the
    // first frames decode before time 0, where GStreamer has no time.
    // A placeholder (a VOP without a picture) repeats the decode time of the
    // frame before it, which may lie after its own time: GStreamer wants no
    // decode time after the presentation, so it has none.
    GST_BUFFER_DTS(buffer) = packet.dts <= packet.pts
                                 ? TicksToClockTime(packet.dts, stream.timeBase)
                                 : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = packet.duration > 0
                                      ? TicksToClockTime(packet.duration, stream.timeBase)
                                      : GST_CLOCK_TIME_NONE;
    if (packet.type == rec::MediaType::kVideo && !packet.key())
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    if (packet.utcUs && *packet.utcUs >= 0)
        gst_buffer_add_reference_timestamp_meta(
            buffer, unixCaps, static_cast<GstClockTime>(*packet.utcUs) * GST_USECOND,
            GST_CLOCK_TIME_NONE);
    return buffer;
}

}  // namespace zrsp_gst
