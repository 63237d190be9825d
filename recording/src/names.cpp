#include "zrsp/demuxer.h"
#include "zrsp/frame_reader.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

const char* FormatName(Format format) {
    switch (format) {
    case Format::kElementary: return "MPEG-4 visual elementary stream";
    case Format::kMagic: return "magic-framed stream";
    case Format::kStartCode: return "start-code framed stream with video";
    case Format::kTimedBlocks: return "timestamped block stream";
    case Format::kAudioOnly: return "start-code framed stream, audio only";
    case Format::kNone: break;
    }
    return "unknown";
}

const char* FormatKey(Format format) {
    switch (format) {
    case Format::kElementary: return "elementary";
    case Format::kMagic: return "magic";
    case Format::kStartCode: return "start-code";
    case Format::kTimedBlocks: return "timed-blocks";
    case Format::kAudioOnly: return "start-code-audio";
    case Format::kNone: break;
    }
    return "unknown";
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
    const std::string bare = name.compare(0, 4, "pcm_") == 0 ? name.substr(4) : name;
    if (bare == "mulaw") return AudioCodec::kPcmMulaw;
    if (bare == "alaw") return AudioCodec::kPcmAlaw;
    if (bare == "u8") return AudioCodec::kPcmU8;
    if (bare == "s16le") return AudioCodec::kPcmS16le;
    return std::nullopt;
}

uint8_t AudioSilenceByte(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::kPcmMulaw: return 0xFF;
    case AudioCodec::kPcmAlaw: return 0xD5;
    case AudioCodec::kPcmU8: return 0x80;
    case AudioCodec::kPcmS16le: return 0x00;
    }
    return 0;
}

const char* EventName(EventType type) {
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
    switch (type) {
    case NoteType::kDropped: return "dropped";
    case NoteType::kLostFrames: return "lost-frames";
    case NoteType::kLostBlocks: return "lost-blocks";
    }
    return "unknown";
}

}  // namespace zrsp::recording
