#include "formats/mpeg4_header_group.h"

#include <cstddef>

namespace zrsp {

namespace {

constexpr uint32_t kVideoObject = 0x100;
constexpr uint32_t kLayer = 0x120;
constexpr uint32_t kGroupOfVop = 0x1B3;
constexpr uint32_t kUserData = 0x1B2;
constexpr uint32_t kVop = 0x1B6;

// Picture size written when the layer header is in no layout we know.
constexpr int32_t kDefaultWidth = 352;
constexpr int32_t kDefaultHeight = 288;
// A user-data frame rate above this is not believed.
constexpr uint32_t kUserDataRateLimit = 100;

// The bytes of one header, behind its start code. Only the bytes in front of
// the VOP start code belong to it.
struct Header {
    const uint8_t* bytes;
    size_t available;

    bool Has(size_t count) const { return available >= count; }
    uint32_t operator[](size_t i) const { return bytes[i]; }
};

// Returns the offset from the header's byte 0 at which the scan goes on.
//
// A layout is recognised only from bytes the header holds; a layout that is
// recognised but whose fields would run into the VOP start code writes
// nothing, since the bytes it would take are not the header's.
size_t ReadLayer(const Header& h, FrameInfo* r) {
    if (h.Has(2) && h[1] == 4) {
        if (h.Has(8)) {
            r->width = static_cast<int32_t>(h[5] << 2 | h[6] >> 6);
            r->height = static_cast<int32_t>((h[6] & 0x0F) << 8 | h[7]);
        }
        return 3;
    }
    if (h.Has(2) && h[1] == 6) {
        if (h.Has(9)) {
            r->width = static_cast<int32_t>(h[6] * 8);
            r->height = static_cast<int32_t>(h[8] * 2);
        }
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
    r->width = kDefaultWidth;
    r->height = kDefaultHeight;
    return 0;
}

void ReadGroupOfVop(const Header& h, FrameInfo* r) {
    if (!h.Has(3)) return;
    r->hour = static_cast<int32_t>(h[0] >> 3);
    r->minute = static_cast<int32_t>((h[0] & 0x07) * 8 + (h[1] >> 5));
    r->second = static_cast<int32_t>((h[1] & 0x0F) * 4 + (h[2] >> 6));
}

void ReadUserData(const Header& h, FrameInfo* r) {
    if (!h.Has(7)) return;
    r->frameRate = h[6] <= kUserDataRateLimit ? static_cast<int32_t>(h[6]) : 1;
}

}  // namespace

const uint8_t* FindHeaderGroup(const uint8_t* base, const uint8_t* vop) {
    const size_t before = static_cast<size_t>(vop - base);
    const size_t reach = before < kHeaderGroupReach ? before : kHeaderGroupReach;
    // Nearest first. At distance 3 the code's last byte is vop[0] itself.
    for (size_t back = 3; back <= reach; ++back) {
        const uint8_t* x = vop - back;
        if (x[3] == 0 && x[2] == 1 && x[1] == 0 && x[0] == 0) return x;
    }
    return nullptr;
}

void ReadHeaderGroup(const uint8_t* group, const uint8_t* vop, FrameInfo* record) {
    // Offsets from `group`. The scan reads through the last byte of the VOP
    // start code and no further, even where a header's resume point has
    // carried it over part of that code.
    const size_t vopAt = static_cast<size_t>(vop - group);
    const size_t end = vopAt + 4;
    uint32_t code = kVideoObject;
    size_t at = 4;
    while (at < end) {
        code = code << 8 | group[at++];
        if (code == kVop) return;
        if (code != kLayer && code != kGroupOfVop && code != kUserData) continue;

        const Header h{group + at, at < vopAt ? vopAt - at : 0};
        if (code == kLayer) {
            at += ReadLayer(h, record);
        } else if (code == kGroupOfVop) {
            ReadGroupOfVop(h, record);
        } else {
            ReadUserData(h, record);
        }
    }
}

}  // namespace zrsp
