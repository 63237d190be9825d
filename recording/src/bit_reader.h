// Most-significant-bit-first reader over a bounded byte range, as MPEG-4
// visual headers are written. Reading past the end sets a flag instead of
// touching memory beyond the range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp::recording {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Up to 32 bits; 0 once the end has been passed.
    uint32_t Read(unsigned bits) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bits; ++i) value = value << 1 | ReadBit();
        return value;
    }
    uint32_t ReadBit() {
        if (position_ >= size_ * 8) {
            overrun_ = true;
            return 0;
        }
        const uint32_t bit = data_[position_ / 8] >> (7 - position_ % 8) & 1u;
        ++position_;
        return bit;
    }
    void Skip(unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) ReadBit();
    }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool overrun_ = false;
};

}  // namespace zrsp::recording
