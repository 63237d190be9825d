/*
 * Tells the framing engine which start codes open a frame in this format and, for each one found,
 * decodes the bytes behind it into the frame record. The header length and content length go back
 * to the engine as the return value. ReadHeader is const and keeps nothing between calls, so it
 * can simply be asked again once more bytes are there.
 */
#include "formats/start_code_frame_parser.h"

#include <new>

#include "api/format_table.h"
#include "core/audio_format.h"
#include "core/byte_order.h"
#include "core/start_codes.h"

namespace zrsp {

namespace {
// A code added here also needs its own branch in ReadHeader, whose unconditional tail takes
// whatever is left as auxiliary.
constexpr StartCodeSet kFrameStarts{kKeyFrameEnc2Code,   kKeyFrameEnc1Code, kOtherFrameEnc2Code,
                                    kOtherFrameEnc1Code, kAudioCode,        kAuxiliaryCode};
constexpr uint32_t kLongHeader = 12;
constexpr uint32_t kShortHeader = 4;
constexpr uint8_t kAuxiliaryLongForm = 8;
constexpr uint32_t kAuxiliaryShortContent = 4;
}  // namespace

StartCodeFrameParser::StartCodeFrameParser(uint8_t* workBuffer)
    : FramedEngine(kFrameStarts, workBuffer) {}

HeaderRead StartCodeFrameParser::ReadHeader(uint32_t code, const uint8_t* h, uint32_t available,
                                            FrameInfo* r) const {
    if (code == kKeyFrameEnc2Code || code == kKeyFrameEnc1Code) {
        // Checked before the first write, so a header cut short leaves the record untouched.
        if (available < kLongHeader) return HeaderRead::NeedMore();
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->frameSubtype = ZRSP_SUBTYPE_KEY;
        r->encoding = code == kKeyFrameEnc2Code ? 2 : 1;
        r->extraParam = h[0];
        // One byte holds two fields: 0x59 gives rate 25 (low five bits) and sequence 2 (top
        // three).
        r->frameRate = h[1] & 0x1F;
        r->sequence = h[1] >> 5;
        // Sizes come in units of 8 pixels: 44 and 36 give 352 x 288, and 255 caps either side at
        // 2040.
        r->width = h[2] * 8;
        r->height = h[3] * 8;
        return HeaderRead::Frame(kLongHeader, ReadLe32(h + 8));
    }
    if (code == kOtherFrameEnc2Code || code == kOtherFrameEnc1Code) {
        if (available < kShortHeader) return HeaderRead::NeedMore();
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->frameSubtype = ZRSP_SUBTYPE_OTHER;
        r->encoding = code == kOtherFrameEnc2Code ? 2 : 1;
        // Size, rate and sequence are not written here, so the record keeps what it held.
        return HeaderRead::Frame(kShortHeader, ReadLe32(h));
    }
    if (code == kAudioCode) {
        if (available < kShortHeader) return HeaderRead::NeedMore();
        r->mediaType = ZRSP_MEDIA_AUDIO;
        // Audio frames count as key frames, whatever the record held before.
        r->frameSubtype = ZRSP_SUBTYPE_KEY;
        r->encoding = h[0];
        r->audioChannels = 1;
        DecodeAudioFormat(r, h + 1);
        return HeaderRead::Frame(kShortHeader, ReadLe16(h + 2));
    }
    // The auxiliary block: whichever its form, the reader waits for 12 bytes.
    // Its pointers are written all the same, so that it can be carried over
    // and no stale pointer reaches the host.
    if (available < kLongHeader) return HeaderRead::NeedMore();
    r->mediaType = 0;
    r->frameSubtype = ZRSP_SUBTYPE_OTHER;
    r->encoding = 0;
    if (h[0] == kAuxiliaryLongForm) return HeaderRead::NonMediaFrame(kLongHeader, ReadLe32(h + 8));
    // The short form claims 4 + 4 = 8 of the 12 bytes waited for.
    return HeaderRead::NonMediaFrame(kShortHeader, kAuxiliaryShortContent);
}

// Null when the allocation fails.
FrameSource* MakeStartCodeFrameParser(uint8_t* sharedBuffer) {
    return new (std::nothrow) StartCodeFrameParser(sharedBuffer);
}

}  // namespace zrsp
