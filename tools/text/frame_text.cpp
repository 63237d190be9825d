#include "text/frame_text.h"

#include <cstdio>

namespace zrsp_tool {

const char* KindName(const LibraryFrame& frame) {
    switch (frame.kind) {
    case FrameKind::kVideo: return frame.recovered ? "video*" : "video";
    case FrameKind::kAudio: return frame.recovered ? "audio*" : "audio";
    case FrameKind::kAuxiliary: return "aux";
    case FrameKind::kDamaged: return "damaged";
    case FrameKind::kDropped: return "dropped";
    }
    return "?";
}

bool IsKeyVideo(const LibraryFrame& frame) {
    return frame.kind == FrameKind::kVideo && !frame.recovered &&
           frame.record->frameSubtype == ZRSP_SUBTYPE_KEY;
}

// Records are reused without being cleared, so a non-key frame shows the
// picture of whatever frame its record held before: only key frames carry
// these fields.
std::string PictureText(const LibraryFrame& f) {
    if (!IsKeyVideo(f)) return "-";
    return std::to_string(f.record->width) + "x" + std::to_string(f.record->height);
}

std::string TimeText(const LibraryFrame& f, Format format) {
    if (!IsKeyVideo(f)) return "-";
    const FrameInfo& frame = *f.record;
    char text[40];
    switch (zrsp::recording::FrameTimeFieldsOf(format)) {
    case zrsp::recording::FrameTimeFields::kDateAndTime:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", frame.year, frame.month,
                      frame.day, frame.hour, frame.minute, frame.second);
        return text;
    case zrsp::recording::FrameTimeFields::kTimeCode:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", frame.hour, frame.minute, frame.second);
        return text;
    case zrsp::recording::FrameTimeFields::kNone: break;
    }
    return "-";
}

std::string AudioText(const LibraryFrame& f) {
    if (f.kind != FrameKind::kAudio) return "-";
    const FrameInfo& frame = *f.record;
    return std::to_string(frame.sampleRate) + "Hz/" + std::to_string(frame.bitsPerSample) + "bit/" +
           std::to_string(frame.audioChannels) + "ch";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void IntegerFields(const FrameInfo& f, NamedField (&fields)[kIntegerFieldCount]) {
    const NamedField all[kIntegerFieldCount] = {
        {"frameLength", f.frameLength},
        {"payloadLength", f.payloadLength},
        {"mediaType", f.mediaType},
        {"frameSubtype", f.frameSubtype},
        {"encoding", f.encoding},
        {"year", f.year},
        {"month", f.month},
        {"day", f.day},
        {"hour", f.hour},
        {"minute", f.minute},
        {"second", f.second},
        {"reserved1", f.reserved1},
        {"frameRate", f.frameRate},
        {"width", f.width},
        {"height", f.height},
        {"reserved2", f.reserved2},
        {"audioChannels", f.audioChannels},
        {"bitsPerSample", f.bitsPerSample},
        {"sampleRate", f.sampleRate},
        {"sequence", f.sequence},
        {"extraParam", f.extraParam},
    };
    for (int i = 0; i < kIntegerFieldCount; ++i) fields[i] = all[i];
}

}  // namespace zrsp_tool
