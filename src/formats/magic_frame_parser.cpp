#include "formats/magic_frame_parser.h"

#include "core/audio_format.h"
#include "core/byte_order.h"
#include "core/start_codes.h"
#include "formats/mpeg4_headers.h"

namespace zrsp {

namespace {
constexpr uint32_t kFrameStarts[] = {kMagicCode, kAudioCode};
constexpr uint32_t kHeaderLength = 4;
constexpr uint32_t kFrameStartLength = 4;

}  // namespace

bool MagicFrameParser::IsStartCode(uint32_t code) {
    return code == kMagicCode || code == kAudioCode;
}

bool MagicFrameParser::ParseHeader() {
    if (remaining < static_cast<int32_t>(kHeaderLength)) return false;

    const uint8_t* h = cursor;
    FrameInfo* r = frameQueue.AcquireRecord();
    currentFrame = r;
    uint32_t length;
    if (startCode == kMagicCode) {
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->encoding = 1;
        length = ReadLe32(h);
    } else {
        r->mediaType = ZRSP_MEDIA_AUDIO;
        // Audio frames count as key frames, whatever the record held before.
        r->frameSubtype = ZRSP_SUBTYPE_KEY;
        r->encoding = h[0];
        r->audioChannels = 1;
        DecodeAudioFormat(r, h + 1);
        length = ReadLe16(h + 2);
    }
    pendingLength = length;
    r->payloadLength = length;
    r->frameData = h - kFrameStartLength;
    r->payloadData = h + kHeaderLength;
    r->frameLength = length + kFrameStartLength + kHeaderLength;
    cursor += kHeaderLength;
    remaining -= static_cast<int32_t>(kHeaderLength);
    return true;
}

bool MagicFrameParser::VerifyNext() {
    if (!CheckNextStartCode(kFrameStarts, sizeof kFrameStarts / sizeof kFrameStarts[0]))
        return false;
    if (currentFrame->mediaType == ZRSP_MEDIA_VIDEO) InspectVideoPayload();
    return true;
}

void MagicFrameParser::InspectVideoPayload() {
    FrameInfo* f = currentFrame;
    const uint8_t* p = f->payloadData;
    const uint32_t n = f->payloadLength;
    const uint32_t kind = n >= kCodeSize ? ReadBe32(p) : kNoCode;

    if (kind == kVopCode) {
        f->frameSubtype = ZRSP_SUBTYPE_OTHER;
        return;
    }
    if (kind != kVideoObjectCode) {
        f->payloadLength = 0;  // not usable; frameLength still spans the frame
        return;
    }
    // A header group: the headers up to the VOP start code. A group cut off
    // by the payload's end still marks a key frame.
    ReadPayloadHeaders(p, n, f);
    f->frameSubtype = ZRSP_SUBTYPE_KEY;
}

}  // namespace zrsp
