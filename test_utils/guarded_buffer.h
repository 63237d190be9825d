// A copy of some bytes whose last byte sits right before an unreadable page,
// so that a read one byte past the end faults at once (no sanitizer needed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrsp_test {

class GuardedBuffer {
public:
    GuardedBuffer(const uint8_t* data, size_t length);
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes)
        : GuardedBuffer(bytes.data(), bytes.size()) {}
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    GuardedBuffer(GuardedBuffer&& other) noexcept;
    ~GuardedBuffer();

    const uint8_t* data() const { return data_; }
    uint8_t* data() { return data_; }
    size_t size() const { return length_; }

private:
    uint8_t* mapping_ = nullptr;
    size_t mappingLength_ = 0;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
};

}  // namespace zrsp_test
