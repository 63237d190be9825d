#include "recording_typefind.h"

#include <algorithm>
#include <exception>

#include "zrsp/frame_reader.h"

namespace zrsp_gst {

namespace rec = zrsp::recording;

namespace {
// Detection decides on the library's first chunk, at most this much.
constexpr size_t kFirstChunk = 64 * 1024;
// How far type finding reads at most. A format 1 recording may begin with
// seconds of video before its first audio block (a large key frame, a
// recorder that starts its audio late); in pull mode GStreamer lets a type
// finder peek this far.
constexpr size_t kLargestWindow = 4 * 1024 * 1024;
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

bool StartCodeAt(const uint8_t* p, size_t size) {
    return size >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// A format 1 audio block as the recording layer reads it (recovered blocks,
// with no header group met yet, included): its length field ends where the
// block ends, or where a start code begins that the library does not cut at
// (the headers of a key frame out of the splitter's reach).
bool ExactElementaryAudio(const rec::LibraryFrame& f) {
    const uint8_t* frame = f.record->frameData;
    if (frame == nullptr || f.data == nullptr ||
        f.data - frame != static_cast<std::ptrdiff_t>(kElementaryAudioHeader))
        return false;
    const size_t stated = static_cast<size_t>(frame[6]) | static_cast<size_t>(frame[7]) << 8;
    if (stated == 0 || stated != f.size) return false;
    return f.trailingSize == 0 || StartCodeAt(f.trailing, f.trailingSize);
}

Counts CountFrames(const uint8_t* data, size_t size, rec::Format* format) {
    rec::ReaderOptions options;
    options.name = "type finder";
    options.firstChunk = std::clamp(size, kSmallestFirstChunk, kFirstChunk);
    rec::FrameReader reader(options);
    // The frame a window cuts off is no evidence either way, so the input is
    // closed only where the library needs that to detect at all; then the
    // last frame may be cut off.
    const bool closed = size < kSmallestFirstChunk;
    Counts counts;
    bool lastInexact = false;
    auto take = [&]() {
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
    };
    // In the pieces a host pushes, so that each push stays within the
    // library's limits.
    for (size_t at = 0; at < size; at += kFirstChunk) {
        reader.Feed(data + at, std::min(kFirstChunk, size - at));
        take();
    }
    if (closed) {
        reader.Finish();
        take();
    }
    if (closed && lastInexact) {
        --counts.inexactAudio;
        --counts.audio;
    }
    *format = reader.format();
    return counts;
}

// The largest window up to `size` that can be peeked; null when none.
const guint8* PeekLargest(GstTypeFind* find, size_t* size) {
    const guint8* data = nullptr;
    while (*size >= 16 &&
           (data = gst_type_find_peek(find, 0, static_cast<guint>(*size))) == nullptr)
        *size /= 2;
    return data;
}

void FindRecording(GstTypeFind* find, gpointer) {
    // In push mode only what has arrived can be seen; take the most there is.
    const guint64 length = gst_type_find_get_length(find);
    const size_t largest = length > 0
                               ? static_cast<size_t>(std::min<guint64>(length, kLargestWindow))
                               : kLargestWindow;
    size_t size = std::min(largest, kFirstChunk);
    const guint8* data = PeekLargest(find, &size);
    if (data == nullptr) return;
    RecordingGuess guess = GuessRecording(data, size);
    // A format 1 recording shows what it is by its audio blocks, which may
    // come later: read on, four times as far each time, while the bytes
    // look like an elementary stream without audio so far.
    while (guess.probability == GST_TYPE_FIND_NONE && size < largest &&
           LooksLikeElementaryVideo(data, size)) {
        size_t further = std::min(largest, size * 4);
        const guint8* more = PeekLargest(find, &further);
        if (more == nullptr || further <= size) break;
        data = more;
        size = further;
        guess = GuessRecording(data, size);
    }
    if (guess.probability == GST_TYPE_FIND_NONE) return;
    gst_type_find_suggest_simple(find, guess.probability, kRecordingMediaType, "framing",
                                 G_TYPE_INT, static_cast<gint>(guess.format), nullptr);
}
}  // namespace

bool LooksLikeElementaryVideo(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return false;
    size = std::min(size, kLargestWindow);
    rec::Format format = rec::Format::kNone;
    try {
        const Counts counts = CountFrames(data, size, &format);
        return format == rec::Format::kElementary && counts.audio == 0 && counts.video > 0;
    } catch (const std::exception&) {
        return false;
    }
}

RecordingGuess GuessRecording(const uint8_t* data, size_t size) {
    RecordingGuess guess;
    if (data == nullptr || size == 0) return guess;
    size = std::min(size, kLargestWindow);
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
    const gboolean ok = gst_type_find_register(plugin, kRecordingMediaType, GST_RANK_PRIMARY + 1,
                                               FindRecording, nullptr, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return ok;
}

}  // namespace zrsp_gst
