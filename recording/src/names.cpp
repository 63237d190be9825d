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
    }
    return "unknown";
}

}  // namespace zrsp::recording
