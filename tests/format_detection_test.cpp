// Which format a first chunk gets, and when the scan stops looking.
#include <gtest/gtest.h>

#include "ZrStreamParser.h"
#include "api/format_detection.h"
#include "stream_builder.h"

using namespace zrsp;
using zrsp_test::Bytes;

namespace {

// `length` filler bytes with the given codes written at their offsets.
Bytes Chunk(size_t length, std::initializer_list<std::pair<size_t, uint32_t>> codes) {
    Bytes b = zrsp_test::Filler(length);
    // Writes each code high byte first, with shifts of 24, 16, 8 and 0, so 0x1B6 at offset 1
    // becomes 00 00 01 B6 in bytes 1 to 4. Nothing checks the range, so offset + 4 must not exceed
    // length.
    for (auto [offset, code] : codes)
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(code >> (24 - 8 * i));
    return b;
}

constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"

struct Case {
    const char* name;
    Bytes chunk;
    FormatId expected;
};

}  // namespace

TEST(FormatDetection, Table) {
    // The late rows turn on where a code ends. Audio at 4093 ends at 4097, past 4096, so the scan
    // stops before the 0x1F2 at 6000; at 4092 it ends at 4096 and the scan goes on. With no
    // earlier code to stop it, the scan also reaches 19990. The row of plain filler matters to the
    // others, since a code in the filler itself would upset their results.
    const Case cases[] = {
        {"empty", {}, kFormatNone},
        {"a lone VOP start code", {0, 0, 1, 0xB6}, kFormatElementary},
        {"three bytes of it", {0, 1, 0xB6}, kFormatNone},
        {"magic first, audio later", Chunk(200, {{0, kMagic}, {100, 0x1F0}}), kFormatMagic},
        {"audio first, video later", Chunk(200, {{0, 0x1F0}, {100, 0x1FC}}), kFormatStartCode},
        {"each video code", Chunk(64, {{0, 0x1FA}, {20, 0x1F0}}), kFormatStartCode},
        {"0x1FB", Chunk(64, {{10, 0x1FB}}), kFormatStartCode},
        {"0x1FD", Chunk(64, {{10, 0x1FD}}), kFormatStartCode},
        {"VOP before audio", Chunk(200, {{1, 0x1B6}, {101, 0x1F0}}), kFormatElementary},
        {"audio only", Chunk(200, {{0, 0x1F0}, {50, 0x1F0}}), kFormatAudioOnly},
        {"magic then timed block", Chunk(200, {{0, kMagic}, {150, 0x1F2}}), kFormatTimedBlocks},
        {"timed block near the end of a long chunk", Chunk(20000, {{19990, 0x1F2}}),
         kFormatTimedBlocks},
        {"audio ending at 4097 stops the scan", Chunk(8000, {{4093, 0x1F0}, {6000, 0x1F2}}),
         kFormatAudioOnly},
        {"audio ending at 4096 does not", Chunk(8000, {{4092, 0x1F0}, {6000, 0x1F2}}),
         kFormatTimedBlocks},
        {"late magic decides at once", Chunk(9000, {{5000, kMagic}, {7000, 0x1F2}}), kFormatMagic},
        {"late code still sets its mark", Chunk(9000, {{100, 0x1F0}, {5000, 0x1FC}}),
         kFormatStartCode},
        {"configuration codes only", Chunk(64, {{0, 0x1B3}, {8, 0x100}, {16, 0x120}, {24, 0x1F1}}),
         kFormatNone},
        {"no code at all", zrsp_test::Filler(10000), kFormatNone},
    };
    // The empty row passes length 0, possibly with a null pointer, as data() of an empty vector
    // may be null.
    for (const Case& c : cases) {
        EXPECT_EQ(DetectFormatId(c.chunk.data(), static_cast<uint32_t>(c.chunk.size())), c.expected)
            << c.name;
    }
}

TEST(FormatDetection, CodesSplitOverChunksAreNotRecognised) {
    void* h = ZRSP_Init(0, 0);
    const uint8_t first[] = {0x55, 0, 0};
    const uint8_t second[] = {1, 0xB6};
    // Joined, the two chunks would hold 00 00 01 B6 from offset 1. Each is refused because the
    // first one's bytes are not kept for the second.
    EXPECT_EQ(ZRSP_InputData(h, first, sizeof first), -1);
    EXPECT_EQ(ZRSP_InputData(h, second, sizeof second), -1);
    ZRSP_Free(h);
}
