// Writes MPEG-4 visual headers bit by bit, for streams whose times a test
// chooses: a layer header with a given time base, group of VOP time codes,
// and VOPs with given coding type, modulo_time_base and time increment.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stream_builder.h"

namespace zrsp_test {

class BitWriter {
public:
    void Put(uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) PutBit((value >> i) & 1);
    }
    void PutBit(uint32_t bit) {
        current_ = static_cast<uint8_t>(current_ << 1 | bit);
        if (++filled_ == 8) Flush();
    }
    // Stuffing to the byte boundary: a 0, then ones.
    Bytes Finish() {
        PutBit(0);
        while (filled_ != 0) PutBit(1);
        return bytes_;
    }

private:
    void Flush() {
        bytes_.push_back(current_);
        current_ = 0;
        filled_ = 0;
    }
    Bytes bytes_;
    uint8_t current_ = 0;
    unsigned filled_ = 0;
};

inline unsigned IncrementBits(uint32_t resolution) {
    unsigned bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}

struct VolSpec {
    uint32_t resolution = 25;
    bool fixedRate = false;
    uint32_t fixedIncrement = 0;
    uint32_t width = 320, height = 240;
    uint32_t objectType = 1;  // Simple
    std::optional<bool> lowDelay = true;
};

inline Bytes VideoObjectLayer(const VolSpec& v) {
    Bytes out;
    AppendCode(&out, 0x120);
    BitWriter w;
    w.Put(0, 1);  // random_accessible_vol
    w.Put(v.objectType, 8);
    w.Put(0, 1);  // is_object_layer_identifier
    w.Put(1, 4);  // aspect_ratio_info: square pixels
    w.Put(v.lowDelay ? 1 : 0, 1);
    if (v.lowDelay) {
        w.Put(1, 2);  // chroma_format 4:2:0
        w.Put(*v.lowDelay ? 1 : 0, 1);
        w.Put(0, 1);  // vbv_parameters
    }
    w.Put(0, 2);  // rectangular
    w.Put(1, 1);
    w.Put(v.resolution, 16);
    w.Put(1, 1);
    w.Put(v.fixedRate ? 1 : 0, 1);
    if (v.fixedRate) w.Put(v.fixedIncrement, IncrementBits(v.resolution));
    w.Put(1, 1);
    w.Put(v.width, 13);
    w.Put(1, 1);
    w.Put(v.height, 13);
    w.Put(1, 1);
    w.Put(0, 1);  // interlaced
    w.Put(1, 1);  // obmc_disable
    AppendBytes(&out, w.Finish());
    return out;
}

inline Bytes GroupOfVopHeader(uint32_t hours, uint32_t minutes, uint32_t seconds) {
    Bytes out;
    AppendCode(&out, 0x1B3);
    BitWriter w;
    w.Put(hours, 5);
    w.Put(minutes, 6);
    w.Put(1, 1);
    w.Put(seconds, 6);
    w.Put(0, 1);  // closed_gov
    w.Put(0, 1);  // broken_link
    AppendBytes(&out, w.Finish());
    return out;
}

enum VopType : uint32_t { kI = 0, kP = 1, kB = 2 };

struct VopSpec {
    uint32_t type = kP;
    uint32_t modulo = 0;  // modulo_time_base: whole seconds
    uint32_t increment = 0;
    bool coded = true;
    std::optional<uint32_t> gov;  // seconds of a group of VOP header in front (key frames)
};

// A frame: key frames carry a video object and layer header in front.
inline Bytes Frame(const VolSpec& vol, const VopSpec& vop, size_t fill = 40) {
    Bytes out;
    if (vop.type == kI) {
        AppendCode(&out, 0x100);
        AppendBytes(&out, VideoObjectLayer(vol));
        if (vop.gov)
            AppendBytes(&out, GroupOfVopHeader(*vop.gov / 3600, *vop.gov / 60 % 60, *vop.gov % 60));
    }
    AppendCode(&out, 0x1B6);
    BitWriter w;
    w.Put(vop.type, 2);
    for (uint32_t i = 0; i < vop.modulo; ++i) w.Put(1, 1);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(vop.increment, IncrementBits(vol.resolution));
    w.Put(1, 1);
    w.Put(vop.coded ? 1 : 0, 1);
    AppendBytes(&out, w.Finish());
    AppendBytes(&out, Filler(fill, static_cast<uint8_t>(vop.increment + 3)));
    return out;
}

inline Bytes Stream(const VolSpec& vol, const std::vector<VopSpec>& vops, size_t fill = 40) {
    Bytes es;
    for (const VopSpec& v : vops) AppendBytes(&es, Frame(vol, v, fill));
    return es;
}

}  // namespace zrsp_test
