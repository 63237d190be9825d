/*
 * Turns the layer's enumerations into fixed texts and a few related values, and codec names back
 * into codecs. What concerns a format is read from the library's table through RowOf, so a new row
 * is named without a change here; the rest are switches. Those have no default case, which lets a
 * compiler warn of an enumerator left out, and the return behind each catches a number that is no
 * enumerator.
 */
#include "api/format_table.h"
#include "zrsp/demuxer.h"
#include "zrsp/frame_reader.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

namespace {
// The cast works only while both enumerations share their numbers, which the assertion below holds
// them to. Null means the table has no such row.
const FormatDescriptor* RowOf(Format format) { return FindFormat(static_cast<FormatId>(format)); }

// The layer's enumeration is part of its interface and stays; it names the
// library's rows by their ids, and a framing it has no enumerator for yet is
// still named by its row.
constexpr bool HasRow(FormatId id) {
    for (const FormatDescriptor& f : kFormats)
        if (f.id == id) return true;
    return false;
}
constexpr bool SameId(Format format, FormatId id) {
    // The number for no format needs no row; each other id must match and be in the table as well.
    return static_cast<int>(format) == id && (id == kFormatNone || HasRow(id));
}
// Renumbering an id or removing its row stops the build here, before RowOf could find the wrong
// row or none.
static_assert(SameId(Format::kNone, kFormatNone) &&
                  SameId(Format::kElementary, kFormatElementary) &&
                  SameId(Format::kMagic, kFormatMagic) &&
                  SameId(Format::kStartCode, kFormatStartCode) &&
                  SameId(Format::kTimedBlocks, kFormatTimedBlocks) &&
                  SameId(Format::kAudioOnly, kFormatAudioOnly),
              "the layer's formats are the library's ids");
}  // namespace

const char* FormatName(Format format) {
    const FormatDescriptor* row = RowOf(format);
    return row ? row->name : "unknown";
}

const char* FormatKey(Format format) {
    const FormatDescriptor* row = RowOf(format);
    return row ? row->key : "unknown";
}

std::vector<Format> KnownFormats() {
    std::vector<Format> formats;
    // Follows the table's order, and may yield values for which Format has no enumerator.
    for (const FormatDescriptor& row : kFormats) formats.push_back(static_cast<Format>(row.id));
    return formats;
}

FrameTimeFields FrameTimeFieldsOf(Format format) {
    const FormatDescriptor* row = RowOf(format);
    // A format without a row is treated like one whose frames carry no time.
    switch (row ? row->frameTime : FrameTime::kNothing) {
    case FrameTime::kBlockClock: return FrameTimeFields::kDateAndTime;
    case FrameTime::kTimeCode: return FrameTimeFields::kTimeCode;
    case FrameTime::kNothing: return FrameTimeFields::kNone;
    }
    return FrameTimeFields::kNone;
}

const char* AudioCodecName(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::kPcmMulaw: return "pcm_mulaw";
    case AudioCodec::kPcmAlaw: return "pcm_alaw";
    case AudioCodec::kPcmU8: return "pcm_u8";
    case AudioCodec::kPcmS16le: return "pcm_s16le";
    }
    return "unknown";
}

std::optional<AudioCodec> ParseAudioCodec(const std::string& name) {
    // The prefix is optional: "pcm_alaw" and "alaw" give the same codec, so each text from
    // AudioCodecName for a known codec reads back. Names shorter than the prefix, even empty ones,
    // compare as different and pass through whole. Case matters.
    const std::string bare = name.compare(0, 4, "pcm_") == 0 ? name.substr(4) : name;
    if (bare == "mulaw") return AudioCodec::kPcmMulaw;
    if (bare == "alaw") return AudioCodec::kPcmAlaw;
    if (bare == "u8") return AudioCodec::kPcmU8;
    if (bare == "s16le") return AudioCodec::kPcmS16le;
    return std::nullopt;
}

uint8_t AudioSilenceByte(AudioCodec codec) {
    // Silence is not zero in each codec: mu-law and A-law store inverted bits, and unsigned 8-bit
    // samples rest at the middle, 128. For 16-bit samples both bytes are 0, so one repeated byte
    // serves there too.
    switch (codec) {
    case AudioCodec::kPcmMulaw: return 0xFF;
    case AudioCodec::kPcmAlaw: return 0xD5;
    case AudioCodec::kPcmU8: return 0x80;
    case AudioCodec::kPcmS16le: return 0x00;
    }
    return 0;
}

const char* EventName(EventType type) {
    // The texts are spelled with hyphens where the enumerator joins words, so kLostBlocks becomes
    // "lost-blocks".
    switch (type) {
    case EventType::kGap: return "gap";
    case EventType::kDamaged: return "damaged";
    case EventType::kRecovered: return "recovered";
    case EventType::kDropped: return "dropped";
    case EventType::kLostBlocks: return "lost-blocks";
    case EventType::kLostFrames: return "lost-frames";
    case EventType::kSkipped: return "skipped";
    case EventType::kVideoInAudioOnly: return "video-in-audio-only";
    case EventType::kTruncated: return "truncated";
    }
    return "unknown";
}

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::kInternal: return "internal";
    case ErrorKind::kUsage: return "usage";
    case ErrorKind::kInput: return "input";
    case ErrorKind::kFormat: return "format";
    case ErrorKind::kOutput: return "output";
    }
    return "unknown";
}

const char* MediaTypeName(MediaType type) {
    switch (type) {
    case MediaType::kVideo: return "video";
    case MediaType::kAudio: return "audio";
    }
    return "unknown";
}

const char* CodecDecisionName(CodecDecision decision) {
    switch (decision) {
    case CodecDecision::kStated: return "stated";
    case CodecDecision::kGuessed: return "guessed";
    // The text differs from the enumerator's name here.
    case CodecDecision::kOverridden: return "given";
    }
    return "unknown";
}

const char* GapPolicyName(GapPolicy policy) {
    switch (policy) {
    case GapPolicy::kKeep: return "keep";
    case GapPolicy::kClose: return "close";
    }
    return "unknown";
}

const char* ClockSourceName(ClockSource source) {
    switch (source) {
    case ClockSource::kNone: return "none";
    case ClockSource::kCaller: return "caller";
    case ClockSource::kTimeCode: return "time-code";
    case ClockSource::kRecorder: return "recorder";
    }
    return "unknown";
}

const char* OutputTypeName(OutputType type) {
    switch (type) {
    case OutputType::kStream: return "stream";
    case OutputType::kPacket: return "packet";
    case OutputType::kEvent: return "event";
    }
    return "unknown";
}

const char* FrameKindName(FrameKind kind) {
    // Five kinds are told apart here, where MediaTypeName knows just video and audio; those two
    // share their texts.
    switch (kind) {
    case FrameKind::kVideo: return "video";
    case FrameKind::kAudio: return "audio";
    case FrameKind::kAuxiliary: return "auxiliary";
    case FrameKind::kDamaged: return "damaged";
    case FrameKind::kDropped: return "dropped";
    }
    return "unknown";
}

const char* NoteTypeName(NoteType type) {
    // These texts equal EventName's for the events of the same names, so changing one alone would
    // make them differ.
    switch (type) {
    case NoteType::kDropped: return "dropped";
    case NoteType::kLostFrames: return "lost-frames";
    case NoteType::kLostBlocks: return "lost-blocks";
    }
    return "unknown";
}

}  // namespace zrsp::recording
