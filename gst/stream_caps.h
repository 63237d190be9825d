// What GStreamer is told about a recording and its streams: the caps of a
// stream's pad, the codec names among a stream's tags, and the recording's
// own tags (its framing and start date).
#pragma once

#include <gst/gst.h>

#include <optional>

#include "zrsp/demuxer.h"
#include "zrsp/recording_types.h"

namespace zrsp_gst {

namespace rec = zrsp::recording;

// video/mpeg (MPEG-4 visual, whole frames, codec_data from the stream's
// headers) or audio/x-mulaw, audio/x-alaw, audio/x-raw (S16LE, U8).
GstCaps* CapsForStream(const rec::StreamInfo& stream);

// The stream's codec, named as GStreamer's descriptions name it.
GstTagList* StreamTags(GstCaps* caps);

// Tags of the whole recording: the container format and, where the
// recording tells the real time (or the element was given it), the date and
// time of its first frame.
GstTagList* RecordingTags(rec::Format format, rec::ClockSource clock,
                          std::optional<int64_t> originUtcUs, bool startGiven);

}  // namespace zrsp_gst
