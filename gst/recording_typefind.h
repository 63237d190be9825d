// Type finding for recordings, so that decodebin and playbin pick zrspdemux
// by themselves. The library's detection alone would take any MPEG-4
// elementary stream for format 1 and any file with 00 00 01 F2 in it for
// format 5; here the first bytes are cut into frames by the library, and
// only frames that follow each other as the framing says count:
//
//  - formats 3 to 6: whole frames, each followed by the next one's header
//    (the library checks that), and next to no damaged ones;
//  - format 1: audio blocks whose length fields end exactly where the next
//    start code begins, counted as the recording layer reads them (also
//    before the splitter met a header group it knows). They may come late,
//    so the type finder reads up to 4 MiB where GStreamer lets it (pull
//    mode) while it has seen video alone. A plain MPEG-4 elementary stream
//    has none, so it is left to GStreamer's own type finder, which it beats
//    otherwise; so is a format 1 recording without audio, which is nothing
//    but an elementary stream and plays as one.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

#include "zrsp/recording_types.h"

namespace zrsp_gst {

// The media type of recordings; `framing` gives the format's number.
constexpr const char* kRecordingMediaType = "video/x-zrsp";

struct RecordingGuess {
    zrsp::recording::Format format = zrsp::recording::Format::kNone;
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;  // NONE: not a recording
};

// What the first bytes of a file say; up to the first 4 MiB are looked at.
RecordingGuess GuessRecording(const uint8_t* data, size_t size);

// Whether the bytes are, as far as they go, an MPEG-4 elementary stream with
// no audio block yet: a format 1 recording may show its first audio block
// further on, so that the type finder reads on.
bool LooksLikeElementaryVideo(const uint8_t* data, size_t size);

gboolean RegisterRecordingTypeFind(GstPlugin* plugin);

}  // namespace zrsp_gst
