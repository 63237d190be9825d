#include "formats/magic_frame_parser.h"

#include <new>

#include "api/format_table.h"
#include "core/audio_format.h"
#include "core/byte_order.h"
#include "core/start_codes.h"
#include "formats/key_frame_headers.h"

namespace zrsp {

namespace {
constexpr StartCodeSet kFrameStarts{kMagicCode, kAudioCode};
// Both kinds: a 4-byte header behind the start code.
constexpr uint32_t kHeaderLength = 4;
}  // namespace

MagicFrameParser::MagicFrameParser(uint8_t* workBuffer)
    : FramedEngine(kFrameStarts, workBuffer, kSharedBufferSize, true) {}

HeaderRead MagicFrameParser::ReadHeader(uint32_t code, const uint8_t* h, uint32_t available,
                                        FrameInfo* r) const {
    if (available < kHeaderLength) return HeaderRead::NeedMore();
    if (code == kMagicCode) {
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->encoding = 1;
        return HeaderRead::Frame(kHeaderLength, ReadLe32(h));
    }
    r->mediaType = ZRSP_MEDIA_AUDIO;
    // Audio frames count as key frames, whatever the record held before.
    r->frameSubtype = ZRSP_SUBTYPE_KEY;
    r->encoding = h[0];
    r->audioChannels = 1;
    DecodeAudioFormat(r, h + 1);
    return HeaderRead::Frame(kHeaderLength, ReadLe16(h + 2));
}

void MagicFrameParser::FinishFrame(FrameInfo* f) const {
    if (f->mediaType != ZRSP_MEDIA_VIDEO) return;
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

FrameSource* MakeMagicFrameParser(uint8_t* sharedBuffer) {
    return new (std::nothrow) MagicFrameParser(sharedBuffer);
}

}  // namespace zrsp
