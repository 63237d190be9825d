// The layer's C++ values as the C interface's records and codes.
#pragma once

#include <cstdint>

#include "zrsp/demuxer.h"
#include "zrsp/recording_types.h"
#include "zrsp_recording.h"

namespace zrsp::recording::c_interface {

int32_t StatusOf(ErrorKind kind);
int32_t CodecId(AudioCodec codec);
int32_t ClockId(ClockSource source);

void FillStream(const StreamInfo& in, ZrspRecordingStream* out);
void FillSegment(const Segment& in, ZrspRecordingSegment* out);
// The jump in front of `next`, whose predecessor is `previous`.
void FillGap(const Segment& previous, const Segment& next, ZrspRecordingGap* out);
void FillPacket(const Packet& in, ZrspRecordingPacket* out);

}  // namespace zrsp::recording::c_interface
