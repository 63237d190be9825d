#include "recording_typefind.h"

#include <algorithm>
#include <exception>

#include "zrsp/frame_reader.h"

namespace zrsp_gst {

namespace rec = zrsp::recording;

namespace {
constexpr size_t kWindow = 64 * 1024;
// The library's detection wants a first chunk of at least this much unless
// the input ends before.
constexpr size_t kSmallestFirstChunk = 4100;
// Bytes of start code and header in front of a format 1 audio block's samples.
constexpr size_t kElementaryAudioHeader = 8;

struct Counts {
    unsigned video = 0, audio = 0, auxiliary = 0, bad = 0;
    unsigned inexactAudio = 0;  // format 1: the length field ends elsewhere than the block
    unsigned Good() const { return video + audio + auxiliary; }
};

bool ExactElementaryAudio(const rec::LibraryFrame& f) {
    const FrameInfo& r = *f.record;
    if (r.payloadData == nullptr || r.payloadLength <= kElementaryAudioHeader || r.sampleRate <= 0) return false;
    const uint8_t* block = static_cast<const uint8_t*>(r.payloadData);
    const size_t stated = static_cast<size_t>(block[6]) | static_cast<size_t>(block[7]) << 8;
    return stated == r.payloadLength - kElementaryAudioHeader;
}

Counts CountFrames(const uint8_t* data, size_t size, rec::Format* format) {
    rec::ReaderOptions options;
    options.name = "type finder";
    options.firstChunk = std::clamp(size, kSmallestFirstChunk, kWindow);
    rec::FrameReader reader(options);
    reader.Feed(data, size);
    // The frame a window cuts off is no evidence either way, so the input is
    // closed only where the library needs that to detect at all; then the
    // last frame may be cut off.
    const bool closed = size < kSmallestFirstChunk;
    if (closed) reader.Finish();
    Counts counts;
    bool lastInexact = false;
    rec::ReaderItem item;
    while (reader.Next(&item)) {
        lastInexact = false;
        if (item.isNote) {
            ++counts.bad;
            continue;
        }
        const rec::LibraryFrame& f = item.frame;
        switch (f.kind) {
        case rec::FrameKind::kVideo: ++counts.video; break;
        case rec::FrameKind::kAudio:
            ++counts.audio;
            if (reader.format() == rec::Format::kElementary && !ExactElementaryAudio(f)) {
                ++counts.inexactAudio;
                lastInexact = true;
            }
            break;
        case rec::FrameKind::kAuxiliary: ++counts.auxiliary; break;
        case rec::FrameKind::kDamaged:
        case rec::FrameKind::kDropped: ++counts.bad; break;
        }
    }
    if (closed && lastInexact) {
        --counts.inexactAudio;
        --counts.audio;
    }
    *format = reader.format();
    return counts;
}

void FindRecording(GstTypeFind* find, gpointer) {
    // In push mode only what has arrived can be seen; take the most there is.
    const guint64 length = gst_type_find_get_length(find);
    size_t size = length > 0 ? static_cast<size_t>(std::min<guint64>(length, kWindow)) : kWindow;
    const guint8* data = nullptr;
    while (size >= 16 && (data = gst_type_find_peek(find, 0, static_cast<guint>(size))) == nullptr) size /= 2;
    if (data == nullptr) return;
    const RecordingGuess guess = GuessRecording(data, size);
    if (guess.probability == GST_TYPE_FIND_NONE) return;
    gst_type_find_suggest_simple(find, guess.probability, kRecordingMediaType, "framing", G_TYPE_INT,
                                 static_cast<gint>(guess.format), nullptr);
}
}  // namespace

RecordingGuess GuessRecording(const uint8_t* data, size_t size) {
    RecordingGuess guess;
    if (data == nullptr || size == 0) return guess;
    size = std::min(size, kWindow);
    rec::Format format = rec::Format::kNone;
    Counts counts;
    try {
        counts = CountFrames(data, size, &format);
    } catch (const std::exception&) {
        return guess;  // no format the library knows
    }
    if (format == rec::Format::kNone) return guess;
    const unsigned good = counts.Good();
    if (format == rec::Format::kElementary) {
        // Every audio block must be exact; the video around them is an
        // MPEG-4 elementary stream that the library cuts whatever it holds.
        if (counts.audio == 0 || counts.inexactAudio > 0 || counts.bad > good / 8) return guess;
        guess.probability = GST_TYPE_FIND_MAXIMUM;
    } else if (good >= 2 && counts.bad * 4 <= good) {
        guess.probability = GST_TYPE_FIND_MAXIMUM;
    } else if (good == 1 && counts.bad == 0) {
        // One frame and its successor's header: all a push-mode type finder
        // may have seen of a large first frame.
        guess.probability = GST_TYPE_FIND_LIKELY;
    } else {
        return guess;
    }
    guess.format = format;
    return guess;
}

gboolean RegisterRecordingTypeFind(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(kRecordingMediaType);
    // Ahead of GStreamer's MPEG-4 type finder, which takes recordings of
    // most framings for elementary streams.
    const gboolean ok = gst_type_find_register(plugin, kRecordingMediaType, GST_RANK_PRIMARY + 1, FindRecording,
                                               nullptr, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return ok;
}

}  // namespace zrsp_gst
