// SHA-256 (FIPS 180-4), written out here so that every build of the tool,
// Windows' included, gives the same evidence of what it read and wrote
// without a cryptography library beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zrsp_tool {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    // The digest of everything given; the object is spent afterwards.
    std::array<uint8_t, 32> Finish();
    // Finish() as 64 lower-case hex digits.
    std::string FinishHex();

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> block_{};
    size_t blockUsed_ = 0;
    uint64_t totalBytes_ = 0;
};

}  // namespace zrsp_tool
