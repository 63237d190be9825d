#include "formats/magic_frame_parser.h"

#include "core/audio_format.h"
#include "core/byte_order.h"

namespace zrsp {

namespace {
constexpr uint32_t kFrameStarts[] = {MagicFrameParser::kMagic, MagicFrameParser::kAudio};
constexpr uint32_t kHeaderLength = 4;
constexpr uint32_t kFrameStartLength = 4;

// MPEG-4 visual start codes met in a video payload.
constexpr uint32_t kVideoObject = 0x100;
constexpr uint32_t kVideoObjectLayer = 0x120;
constexpr uint32_t kGroupOfVop = 0x1B3;
constexpr uint32_t kUserData = 0x1B2;
constexpr uint32_t kVop = 0x1B6;

// Picture size assumed for layer headers of an unknown layout.
constexpr int32_t kDefaultWidth = 352;
constexpr int32_t kDefaultHeight = 288;
// A user-data rate above this is not believed.
constexpr uint8_t kMaxFrameRate = 150;

// Each header reader gets the bytes behind the header's start code (`h`,
// `available` of them up to the payload's end), writes the fields it finds
// and returns the offset from `h` at which the start-code search goes on.
// A header cut off by the payload's end writes nothing.

uint32_t ReadVideoObjectLayer(FrameInfo* f, const uint8_t* h, uint32_t available) {
    if (available < 2) return 0;
    if (h[1] == 4) {
        if (available >= 8) {
            f->width = h[5] << 2 | h[6] >> 6;
            f->height = (h[6] & 0x0F) << 8 | h[7];
        }
        return 8;
    }
    if (h[1] == 6) {
        if (available >= 9) {
            f->width = h[6] * 8;
            f->height = h[8] * 2;
        }
        return 8;
    }
    f->width = kDefaultWidth;
    f->height = kDefaultHeight;
    return 0;
}

uint32_t ReadGroupOfVop(FrameInfo* f, const uint8_t* h, uint32_t available) {
    if (available >= 3) {
        f->hour = h[0] >> 3;
        f->minute = (h[0] & 0x07) * 8 + (h[1] >> 5);
        f->second = (h[1] & 0x0F) * 4 + (h[2] >> 6);
    }
    return 2;
}

uint32_t ReadUserData(FrameInfo* f, const uint8_t* h, uint32_t available) {
    if (available >= 7) f->frameRate = h[6] <= kMaxFrameRate ? h[6] : 1;
    return 0;
}
}  // namespace

bool MagicFrameParser::IsStartCode(const uint32_t& code) {
    return code == kMagic || code == kAudio;
}

bool MagicFrameParser::ParseHeader() {
    if (remaining < static_cast<int32_t>(kHeaderLength)) return false;

    const uint8_t* h = cursor;
    FrameInfo* r = frameQueue.AcquireRecord();
    currentFrame = r;
    uint32_t length;
    if (startCode == kMagic) {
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
    const uint32_t kind = n >= 4 ? ReadBe32(p) : kNoCode;

    if (kind == kVop) {
        f->frameSubtype = ZRSP_SUBTYPE_OTHER;
        return;
    }
    if (kind != kVideoObject) {
        f->payloadLength = 0;  // not usable; frameLength still spans the frame
        return;
    }

    // A header group: the headers up to the VOP start code. A group cut off
    // by the payload's end still marks a key frame.
    uint32_t code = kNoCode;
    uint32_t i = 4;
    while (i < n) {
        code = code << 8 | p[i++];
        if ((code >> 8) != 0x000001) continue;
        const uint8_t* h = p + i;
        const uint32_t available = n - i;
        switch (code) {
        case kVideoObjectLayer:
            i += ReadVideoObjectLayer(f, h, available);
            break;
        case kGroupOfVop:
            i += ReadGroupOfVop(f, h, available);
            break;
        case kUserData:
            i += ReadUserData(f, h, available);
            break;
        case kVop:
            f->frameSubtype = ZRSP_SUBTYPE_KEY;
            return;
        default:
            break;
        }
    }
    f->frameSubtype = ZRSP_SUBTYPE_KEY;
}

}  // namespace zrsp
