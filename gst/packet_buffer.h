// A packet of the recording layer as a GstBuffer: its bytes, its times on
// the GStreamer clock and its flags, and the recorder's wall clock as a
// reference timestamp.
#pragma once

#include <gst/gst.h>

#include <cstdint>

#include "zrsp/recording_types.h"

namespace zrsp_gst {

namespace rec = zrsp::recording;

// Ticks of a time base in nanoseconds, rounded to the nearest; negative
// times (a decode time before the first frame) have none.
GstClockTime TicksToClockTime(int64_t ticks, const rec::Rational& timeBase);
int64_t ClockTimeToUs(GstClockTime time);

// The caps of the reference timestamps: UTC, nanoseconds since 1970.
GstCaps* UnixTimestampCaps();

// A new buffer with the packet's bytes: a share of them where the packet
// owns them (read only), else a copy. pts, dts and duration come
// from the packet; non-key video frames are DELTA_UNIT; a packet with a
// wall-clock time carries it as a GstReferenceTimestampMeta with
// `unixCaps`. DISCONT is left to the caller, which knows what came before.
GstBuffer* BufferForPacket(const rec::Packet& packet, const rec::StreamInfo& stream,
                           GstCaps* unixCaps);

}  // namespace zrsp_gst
