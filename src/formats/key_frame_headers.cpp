#include "formats/key_frame_headers.h"

#include <cstddef>
#include <cstring>

#include "core/limits.h"
#include "core/start_codes.h"

namespace zrsp {

namespace {

// ---------------------------------------------------------------------------
// Field decoders, shared by both rule sets.

// The bytes of one header behind its start code, as far as they belong to it.
struct Header {
    const uint8_t* bytes;
    size_t available;

    bool Has(size_t count) const { return available >= count; }
    uint32_t operator[](size_t i) const { return bytes[i]; }
};

// Picture size written when the layer header is in no layout we know.
void SetDefaultPictureSize(FrameInfo* r) {
    r->width = 352;
    r->height = 288;
}

// Layer header with byte 1 = 4; needs 8 bytes.
void DecodeLayerSizeShort(const Header& h, FrameInfo* r) {
    r->width = static_cast<int32_t>(h[5] << 2 | h[6] >> 6);
    r->height = static_cast<int32_t>((h[6] & 0x0F) << 8 | h[7]);
}

// Layer header with byte 1 = 6; needs 9 bytes.
void DecodeLayerSizeLong(const Header& h, FrameInfo* r) {
    r->width = static_cast<int32_t>(h[6] * 8);
    r->height = static_cast<int32_t>(h[8] * 2);
}

// Group of VOP header: the time code; needs 3 bytes.
void DecodeTimeCode(const Header& h, FrameInfo* r) {
    r->hour = static_cast<int32_t>(h[0] >> 3);
    r->minute = static_cast<int32_t>((h[0] & 0x07) * 8 + (h[1] >> 5));
    r->second = static_cast<int32_t>((h[1] & 0x0F) * 4 + (h[2] >> 6));
}

// User data: a frame rate in byte 6, believed up to `limit`; needs 7 bytes.
void DecodeUserDataRate(const Header& h, uint32_t limit, FrameInfo* r) {
    r->frameRate = h[6] <= limit ? static_cast<int32_t>(h[6]) : 1;
}

// ---------------------------------------------------------------------------
// Elementary stream rules. Each returns the offset from the header's byte 0
// at which the scan goes on.
//
// A layout is recognised only from bytes the header holds; a layout that is
// recognised but whose fields would run into the VOP start code writes
// nothing, since the bytes it would take are not the header's.

constexpr uint32_t kGroupUserDataRateLimit = 100;

size_t ReadGroupLayer(const Header& h, FrameInfo* r) {
    if (h.Has(2) && h[1] == 4) {
        if (h.Has(8)) DecodeLayerSizeShort(h, r);
        return 3;
    }
    if (h.Has(2) && h[1] == 6) {
        if (h.Has(9)) DecodeLayerSizeLong(h, r);
        return 4;
    }
    if (h.Has(3) && h[1] == 200 && h[2] == 136) {
        if (h.Has(11)) {
            const uint32_t resolution = (h[3] & 0x7F) << 9 | h[4] << 1 | h[5] >> 7;
            const uint32_t increment = (h[5] & 0x1F) << 10 | h[6] << 2 | h[7] >> 6;
            r->frameRate = increment ? static_cast<int32_t>(resolution / increment) : 0;
            r->width = static_cast<int32_t>((h[7] & 0x1F) << 8 | h[8]);
            r->height = static_cast<int32_t>((h[9] & 0x7F) << 6 | h[10] >> 2);
        }
        return 0;
    }
    if (h.Has(4) && h[0] == 0 && h[1] == 200 && h[2] == 8 && h[3] == 128) {
        if (h.Has(9)) {
            r->frameRate = static_cast<int32_t>((h[4] & 0x0F) << 1 | h[5] >> 7);
            r->width = static_cast<int32_t>((h[5] & 1) << 9 | h[6] << 1 | h[7] >> 7);
            r->height = static_cast<int32_t>((h[7] & 3) << 7 | h[8] >> 1);
        }
        return 0;
    }
    SetDefaultPictureSize(r);
    return 0;
}

void ReadGroupTimeCode(const Header& h, FrameInfo* r) {
    if (h.Has(3)) DecodeTimeCode(h, r);
}

void ReadGroupUserData(const Header& h, FrameInfo* r) {
    if (h.Has(7)) DecodeUserDataRate(h, kGroupUserDataRateLimit, r);
}

// ---------------------------------------------------------------------------
// Format 3 rules, the same headers read by the payload's own rules: two
// layouts of the layer header only, other steps over the headers, and a
// higher limit for the user-data rate. Each returns the offset from the
// header's byte 0 at which the scan goes on.

constexpr uint32_t kPayloadUserDataRateLimit = 150;

size_t ReadPayloadLayer(const Header& h, FrameInfo* r) {
    if (!h.Has(2)) return 0;
    if (h[1] == 4) {
        if (h.Has(8)) DecodeLayerSizeShort(h, r);
        return 8;
    }
    if (h[1] == 6) {
        if (h.Has(9)) DecodeLayerSizeLong(h, r);
        return 8;
    }
    SetDefaultPictureSize(r);
    return 0;
}

size_t ReadPayloadTimeCode(const Header& h, FrameInfo* r) {
    if (h.Has(3)) DecodeTimeCode(h, r);
    return 2;
}

size_t ReadPayloadUserData(const Header& h, FrameInfo* r) {
    if (h.Has(7)) DecodeUserDataRate(h, kPayloadUserDataRateLimit, r);
    return 0;
}

}  // namespace

const uint8_t* FindHeaderGroup(const uint8_t* base, const uint8_t* vop) {
    const size_t before = static_cast<size_t>(vop - base);
    const size_t reach = before < kHeaderGroupReach ? before : kHeaderGroupReach;
    if (reach < 3) return nullptr;
    // Nearest first. At distance 3 the code's last byte is vop[0] itself.
    // The code's 01 lies at x + 2, in [low, high): most pictures have no
    // group in front, so the window's words are tested for a byte 01 first,
    // and only a word holding one is looked at byte by byte. Every search
    // passes here, and a loop over all 42 places cost a sixth of format 1's
    // time.
    const uint8_t* const low = vop - reach + 2;
    const uint8_t* high = vop;
    const auto groupAt = [](const uint8_t* one) {
        const uint8_t* x = one - 2;
        return x[3] == 0 && x[2] == 1 && x[1] == 0 && x[0] == 0;
    };
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    while (high - low >= 8) {
        uint64_t word;
        std::memcpy(&word, high - 8, sizeof word);
        // Some byte is 01 exactly when some byte of word ^ kOnes is 0.
        const uint64_t ones = word ^ kOnes;
        if ((ones - kOnes) & ~ones & kHighBits) {
            for (const uint8_t* one = high - 1; one >= high - 8; --one)
                if (groupAt(one)) return one - 2;
        }
        high -= 8;
    }
    for (const uint8_t* one = high - 1; one >= low; --one)
        if (groupAt(one)) return one - 2;
    return nullptr;
}

void ReadHeaderGroup(const uint8_t* group, const uint8_t* vop, FrameInfo* record) {
    // Offsets from `group`. The scan reads through the last byte of the VOP
    // start code and no further, even where a header's resume point has
    // carried it over part of that code.
    const size_t vopAt = static_cast<size_t>(vop - group);
    const size_t end = vopAt + kCodeSize;
    uint32_t code = kVideoObjectCode;
    size_t at = kCodeSize;
    while (at < end) {
        code = code << 8 | group[at++];
        if (code == kVopCode) return;
        const Header h{group + at, at < vopAt ? vopAt - at : 0};
        switch (code) {
        case kVideoObjectLayerCode: at += ReadGroupLayer(h, record); break;
        case kGroupOfVopCode: ReadGroupTimeCode(h, record); break;
        case kUserDataCode: ReadGroupUserData(h, record); break;
        default: break;
        }
    }
}

void ReadPayloadHeaders(const uint8_t* payload, uint32_t length, FrameInfo* record) {
    uint32_t code = kNoCode;
    size_t at = kCodeSize;
    while (at < length) {
        code = code << 8 | payload[at++];
        if ((code >> 8) != kCodePrefix) continue;
        const Header h{payload + at, length - at};
        switch (code) {
        case kVideoObjectLayerCode: at += ReadPayloadLayer(h, record); break;
        case kGroupOfVopCode: at += ReadPayloadTimeCode(h, record); break;
        case kUserDataCode: at += ReadPayloadUserData(h, record); break;
        case kVopCode: return;
        default: break;
        }
    }
}

}  // namespace zrsp
