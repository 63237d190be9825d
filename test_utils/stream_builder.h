// Builders of the wire formats, for tests: each Append* writes one block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrsp_test {

using Bytes = std::vector<uint8_t>;

void AppendLe16(Bytes* out, uint32_t v);
void AppendLe32(Bytes* out, uint32_t v);
void AppendBytes(Bytes* out, const Bytes& bytes);
void AppendCode(Bytes* out, uint32_t code);  // 00 00 01 xx or any 32-bit value, MSB first
Bytes Concat(const std::vector<Bytes>& parts);
// A payload of `length` bytes that holds no 00 00 01 sequence.
Bytes Filler(size_t length, uint8_t seed = 0x40);

// Formats 4 and 6.
void AppendKeyFrame(Bytes* out, uint32_t code, uint8_t extra, uint8_t rateAndSequence,
                    uint8_t width8, uint8_t height8, const Bytes& payload);
void AppendOtherFrame(Bytes* out, uint32_t code, const Bytes& payload);
void AppendAudio4(Bytes* out, uint8_t encoding, uint8_t rateCode, const Bytes& payload);
void AppendAuxiliary(Bytes* out, uint8_t selector, const Bytes& content);

// Format 3.
void AppendMagicVideo(Bytes* out, const Bytes& payload);
void AppendMagicAudio(Bytes* out, uint8_t encoding, uint8_t rateCode, const Bytes& payload);

// Format 5: a video block carries exactly 1024 payload bytes.
struct BlockHeader {
    uint8_t frameRate = 25;
    uint16_t width = 352;
    uint16_t height = 288;
    uint32_t timestamp = 0;  // seconds since 1970, unsigned
    uint32_t sequence = 0;
};
void AppendVideoBlock(Bytes* out, const BlockHeader& header, const uint8_t* payload1024);
void AppendAudio5(Bytes* out, uint8_t encoding, uint8_t rateCode, const Bytes& payload);

// Reads a file of tests/data.
Bytes LoadSample(const std::string& name);
std::string SamplePath(const std::string& name);

}  // namespace zrsp_test
