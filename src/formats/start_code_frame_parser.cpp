#include "formats/start_code_frame_parser.h"

#include "core/audio_format.h"
#include "core/byte_order.h"

namespace zrsp {

namespace {
constexpr uint32_t kCodes[] = {
    kKeyFrameEnc2Code, kKeyFrameEnc1Code, kOtherFrameEnc2Code,
    kOtherFrameEnc1Code, kAuxiliaryCode, kAudioCode,
};
constexpr uint32_t kLongHeader = 12;
constexpr uint32_t kShortHeader = 4;
constexpr uint8_t kAuxiliaryLongForm = 8;
constexpr uint32_t kAuxiliaryShortContent = 4;
}  // namespace

bool StartCodeFrameParser::IsStartCode(uint32_t code) {
    return code == kKeyFrameEnc2Code || code == kKeyFrameEnc1Code || code == kOtherFrameEnc2Code ||
           code == kOtherFrameEnc1Code || code == kAudioCode || code == kAuxiliaryCode;
}

void StartCodeFrameParser::BeginFrame(FrameInfo* record, uint32_t headerLength,
                                      uint32_t payloadLength) {
    record->frameData = cursor - 4;
    record->payloadData = cursor + headerLength;
    record->payloadLength = payloadLength;
    currentFrame = record;
    pendingLength = payloadLength;
    cursor += headerLength;
    remaining -= static_cast<int32_t>(headerLength);
}

bool StartCodeFrameParser::ParseHeader() {
    const uint8_t* h = cursor;
    const uint32_t code = startCode;

    if ((code == kKeyFrameEnc2Code || code == kKeyFrameEnc1Code) && remaining >= 12) {
        FrameInfo* r = frameQueue.AcquireRecord();
        const uint32_t length = ReadLe32(h + 8);
        r->frameLength = length + 16;
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->frameSubtype = ZRSP_SUBTYPE_KEY;
        r->encoding = code == kKeyFrameEnc2Code ? 2 : 1;
        r->extraParam = h[0];
        r->frameRate = h[1] & 0x1F;
        r->sequence = h[1] >> 5;
        r->width = h[2] * 8;
        r->height = h[3] * 8;
        BeginFrame(r, kLongHeader, length);
        return true;
    }
    if ((code == kOtherFrameEnc2Code || code == kOtherFrameEnc1Code) && remaining >= 4) {
        FrameInfo* r = frameQueue.AcquireRecord();
        const uint32_t length = ReadLe32(h);
        r->frameLength = length + 8;
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->frameSubtype = ZRSP_SUBTYPE_OTHER;
        r->encoding = code == kOtherFrameEnc2Code ? 2 : 1;
        BeginFrame(r, kShortHeader, length);
        return true;
    }
    if (code == kAudioCode && remaining >= 4) {
        FrameInfo* r = frameQueue.AcquireRecord();
        const uint32_t length = ReadLe16(h + 2);
        r->frameLength = length + 8;
        r->mediaType = ZRSP_MEDIA_AUDIO;
        // Audio frames count as key frames, whatever the record held before.
        r->frameSubtype = ZRSP_SUBTYPE_KEY;
        r->encoding = h[0];
        r->audioChannels = 1;
        DecodeAudioFormat(r, h + 1);
        BeginFrame(r, kShortHeader, length);
        return true;
    }
    if (code == kAuxiliaryCode && remaining >= 12) {
        // Not a media frame: frameLength 0 tells hosts to skip it. Its
        // pointers are written all the same, so that it can be carried over
        // and no stale pointer reaches the host.
        FrameInfo* r = frameQueue.AcquireRecord();
        const bool longForm = h[0] == kAuxiliaryLongForm;
        r->frameLength = 0;
        r->mediaType = 0;
        r->frameSubtype = ZRSP_SUBTYPE_OTHER;
        r->encoding = 0;
        BeginFrame(r, longForm ? kLongHeader : kShortHeader,
                   longForm ? ReadLe32(h + 8) : kAuxiliaryShortContent);
        return true;
    }
    return false;
}

bool StartCodeFrameParser::VerifyNext() {
    return CheckNextStartCode(kCodes, sizeof kCodes / sizeof kCodes[0]);
}

}  // namespace zrsp
