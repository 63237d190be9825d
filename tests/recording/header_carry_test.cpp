// Headers owed to the next video frame: where a recovered frame's trailing
// headers begin, the bytes and offsets owed across frames and audio blocks,
// and the visual object sequence kept from the bytes in front of a run.
#include "header_carry.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zrsp::recording {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSequence = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09};
const Bytes kObject = {0, 0, 1, 0x00};
const Bytes kLayer = {0, 0, 1, 0x20, 0x08, 0xC8};
const Bytes kGov = {0, 0, 1, 0xB3, 0x00, 0x10, 0x00};
const Bytes kVop = {0, 0, 1, 0xB6, 0x55, 0x66, 0x77, 0x88};

TEST(HeaderCarry, ARecoveredFrameOwesTheHeadersBehindItsVop) {
    struct Case {
        const char* what;
        Bytes frame;
        std::optional<uint64_t> offset;
        size_t kept;  // of the frame
        std::optional<uint64_t> owedOffset;
    };
    const Case cases[] = {
        {"a key frame's object and layer behind", Join({kVop, kObject, kLayer}), 1000, 8, 1008},
        {"a group of VOP header behind", Join({kVop, kGov, kVop}), 1000, 8, 1008},
        {"its bytes joined from blocks: no offset", Join({kVop, kObject, kLayer}), std::nullopt, 8,
         std::nullopt},
        {"its own headers in front stay", Join({kObject, kLayer, kVop}), 1000, 18, std::nullopt},
        // A visual object sequence header stays: what is owed begins at the
        // video object.
        {"a sequence header behind, then the object", Join({kVop, kSequence, kObject, kLayer}), 500,
         18, 518},
        {"no VOP", Join({kObject, kLayer}), 1000, 10, std::nullopt},
        {"nothing behind", kVop, 1000, 8, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderCarry carry;
        EXPECT_EQ(carry.OweTrailingHeaders(c.frame.data(), c.frame.size(), c.offset), c.kept);
        EXPECT_EQ(carry.owing(), c.kept < c.frame.size());
        std::optional<uint64_t> offset = 77;
        const Bytes owed = carry.Take(&offset);
        EXPECT_EQ(owed, Bytes(c.frame.begin() + static_cast<ptrdiff_t>(c.kept), c.frame.end()));
        EXPECT_EQ(offset, c.owedOffset);
        EXPECT_FALSE(carry.owing());
    }
}

TEST(HeaderCarry, WhatIsOwedAcrossFramesAndBlocks) {
    HeaderCarry carry;
    std::optional<uint64_t> offset;
    // Behind one audio block's samples, then the next's: one run of headers
    // from the first.
    carry.OweMore(kObject.data(), kObject.size(), 100);
    carry.OweMore(kLayer.data(), kLayer.size(), 200);
    EXPECT_EQ(carry.Take(&offset), Join({kObject, kLayer}));
    EXPECT_EQ(offset, 100u);
    // Found in front of a run, instead of what was owed.
    carry.OweMore(kGov.data(), kGov.size(), 300);
    carry.Owe(kLayer.data(), kLayer.size(), std::nullopt);
    EXPECT_EQ(carry.Take(&offset), kLayer);
    EXPECT_EQ(offset, std::nullopt);
    // A new run: owed to a frame that is lost.
    carry.Owe(kObject.data(), kObject.size(), 400);
    carry.Forget();
    EXPECT_FALSE(carry.owing());
    EXPECT_TRUE(carry.Take(&offset).empty());
    EXPECT_EQ(offset, std::nullopt);
    // Nothing was owed: the next takes the offset of its own bytes.
    carry.OweMore(kGov.data(), kGov.size(), 500);
    EXPECT_EQ(carry.Take(&offset), kGov);
    EXPECT_EQ(offset, 500u);
}

TEST(HeaderCarry, TheBytesInFrontOfARun) {
    HeaderCarry carry;
    const Bytes first = Join({kSequence, kObject, kLayer});
    EXPECT_EQ(carry.ReadLeading(first.data(), first.size()), kSequence.size());
    EXPECT_EQ(carry.sequence(), kSequence);
    // Bytes without a sequence header keep the one seen last.
    const Bytes junk = {1, 2, 3, 0, 0, 1, 0xB2, 9};
    EXPECT_EQ(carry.ReadLeading(junk.data(), junk.size()), junk.size());
    EXPECT_EQ(carry.sequence(), kSequence);
    const Bytes other = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x0E};
    const Bytes second = Join({other, kGov});
    EXPECT_EQ(carry.ReadLeading(second.data(), second.size()), other.size());
    EXPECT_EQ(carry.sequence(), other);
    EXPECT_FALSE(carry.owing()) << "reading is not owing";
    carry.RestoreSequence(kSequence);
    EXPECT_EQ(carry.sequence(), kSequence);
}

}  // namespace
}  // namespace zrsp::recording
