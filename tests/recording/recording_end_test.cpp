// The end of a recording: the padding a recorder fills its last block with
// is no part of the last frame, and no bit of that frame's VOP is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mpeg4_frames.h"
#include "recording_streams.h"
#include "video_bytes.h"

namespace {

using namespace zrsp_test;

Bytes Vop(uint8_t last2, uint8_t last) { return {0x00, 0x00, 0x01, 0xB6, 0x10, 0x60, last2, last}; }

TEST(RecordingEnd, PaddingBehindTheLastVop) {
    const Bytes ff(6, 0xFF), zeros(10, 0x00);
    auto with = [](Bytes b, const Bytes& pad) {
        for (uint8_t x : pad) b.push_back(x);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        size_t kept;
    } cases[] = {
        {"stuffing 0x7F, then 0xFF padding", with(Vop(0x25, 0x7F), ff), 8},
        {"stuffing 0x7F, then zeros: up to 22 zero bits could be the VOP's",
         with(Vop(0x25, 0x7F), zeros), 8 + 3},
        {"a last byte of 0x80: seven of its zero bits count", with(Vop(0x25, 0x80), zeros), 8 + 2},
        {"a last byte of 0x01 with zero bytes inside the VOP", with(Vop(0x00, 0x01), zeros), 8 + 3},
        {"nothing padded", Vop(0x25, 0x7F), 8},
        {"fewer zeros than a VOP may end with", with(Vop(0x25, 0x7F), Bytes(2, 0)), 10},
        {"the last start code is not a VOP's", with(Bytes{0x00, 0x00, 0x01, 0xB1}, ff), 10},
        {"nothing but zeros behind the VOP code", with(Bytes{0x00, 0x00, 0x01, 0xB6}, zeros), 14},
        {"no start code at all", ff, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rec::WithoutTrailingPadding(c.bytes.data(), c.bytes.size()), c.kept);
    }
}

// Format 5 fills its last block; a recorder fills it behind the stream's
// end, with zeros or 0xFF bytes. The last packet is then the stream's last
// frame (with at most the zero bytes its VOP could end with), every other
// packet as it is without the padding, and the padding is counted.
TEST(RecordingEnd, TheLastBlocksPaddingIsLeftOutOfTheLastFrame) {
    const Bytes es = LoadSample("cif_bitexact.m4v");
    const Bytes last = CutAtVops(es).frames.back().bytes;
    const size_t fill = (1024 - es.size() % 1024) % 1024;
    ASSERT_GT(fill, 3u);
    PackSpec plan;
    plan.format = 5;
    Part part;
    part.es = es;
    part.audio = LoadSample("audio_sine440_mulaw.raw");
    part.audio.resize(32000);
    plan.parts = {part};
    const Collected clean = DemuxWhole(Pack(plan).bytes);
    for (uint8_t pad : {uint8_t(0x00), uint8_t(0xFF)}) {
        SCOPED_TRACE("padding " + std::to_string(pad));
        plan.tailPadding = pad;
        const Collected got = DemuxWhole(Pack(plan).bytes);
        ASSERT_EQ(got.packets.size(), clean.packets.size());
        // Where the padding lies moves the blocks, and with them where the
        // audio comes between the frames: each stream is compared alone.
        std::vector<size_t> a, b;
        for (size_t k = 0; k < got.packets.size(); ++k) {
            if (got.packets[k].type == rec::MediaType::kVideo) a.push_back(k);
            if (clean.packets[k].type == rec::MediaType::kVideo) b.push_back(k);
        }
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k + 1 < a.size(); ++k) {
            EXPECT_EQ(got.data[a[k]], clean.data[b[k]]) << k;
            EXPECT_EQ(got.packets[a[k]].pts, clean.packets[b[k]].pts) << k;
        }
        const size_t lastVideo = a.back(), lastClean = b.back();
        const Bytes& tail = got.data[lastVideo];
        // The clean packet ends with the stream's last frame.
        const Bytes& whole = clean.data[lastClean];
        ASSERT_GE(whole.size(), last.size());
        EXPECT_TRUE(
            std::equal(last.begin(), last.end(), whole.end() - static_cast<long>(last.size())));
        ASSERT_GE(tail.size(), whole.size());
        const size_t extra = tail.size() - clean.data[lastClean].size();
        EXPECT_EQ(extra, pad == 0 ? 3u : 0u);
        for (size_t k = clean.data[lastClean].size(); k < tail.size(); ++k)
            EXPECT_EQ(tail[k], 0) << k;
        EXPECT_TRUE(
            std::equal(clean.data[lastClean].begin(), clean.data[lastClean].end(), tail.begin()));
        EXPECT_EQ(got.stats.trailingPaddingBytes, fill - extra);
        EXPECT_EQ(got.packets[lastVideo].pts, clean.packets[lastClean].pts);
    }
    EXPECT_EQ(clean.stats.trailingPaddingBytes, 0u);
}

}  // namespace

namespace {

struct Cut {
    Collected got;
    size_t lastVideo = 0;  // index into got.packets
    bool anyVideo = false;
};

Cut DemuxCut(const Bytes& bytes, size_t at) {
    Cut c;
    c.got = DemuxWhole(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(at)));
    for (size_t k = 0; k < c.got.packets.size(); ++k)
        if (c.got.packets[k].type == rec::MediaType::kVideo) {
            c.lastVideo = k;
            c.anyVideo = true;
        }
    return c;
}

// A recording cut inside a frame says so: the frame it ends in comes out
// with what the input holds of it (a prefix of the whole frame), flagged
// partial, told by an event and in the counts, with the length its header
// states where it has one. Cut where a frame ends, nothing is said.
TEST(RecordingEnd, ARecordingCutInsideAFrameSaysSo) {
    for (int format : {3, 4, 5, 6}) {
        SCOPED_TRACE("format " + std::to_string(format));
        PackSpec plan;
        plan.format = format;
        Part part;
        part.es = LoadSample("cif_bitexact.m4v");
        part.audio = LoadSample("audio_sine440_mulaw.raw");
        part.audio.resize(32000);
        plan.parts = {part};
        const Bytes bytes = Pack(plan).bytes;
        const Collected whole = DemuxWhole(bytes);
        // A video frame of some size in the middle, and a cut 300 bytes
        // into its payload (format 5: into a block's payload).
        size_t pick = 0;
        for (size_t k = whole.packets.size() / 2; k < whole.packets.size(); ++k)
            if (whole.packets[k].type == rec::MediaType::kVideo && whole.packets[k].size > 1500) {
                pick = k;
                break;
            }
        ASSERT_GT(pick, 0u);
        const rec::Packet& full = whole.packets[pick];
        ASSERT_TRUE(full.offset);
        size_t at = static_cast<size_t>(*full.offset) + 300;
        if (format == 5) {
            // The first block behind the frame's start, 500 bytes into its payload.
            const Bytes code = {0x00, 0x00, 0x01, 0xF2};
            const auto block = std::search(bytes.begin() + static_cast<long>(*full.offset),
                                           bytes.end(), code.begin(), code.end());
            ASSERT_NE(block, bytes.end());
            at = static_cast<size_t>(block - bytes.begin()) + 16 + 500;
        }
        const Cut cut = DemuxCut(bytes, at);
        ASSERT_TRUE(cut.anyVideo);
        const rec::Packet& last = cut.got.packets[cut.lastVideo];
        const Bytes& held = cut.got.data[cut.lastVideo];
        EXPECT_TRUE(last.flags & rec::kPacketPartial);
        EXPECT_EQ(last.pts, full.pts);
        ASSERT_LT(held.size(), whole.data[pick].size());
        EXPECT_TRUE(std::equal(held.begin(), held.end(), whole.data[pick].begin()));
        ASSERT_TRUE(cut.got.stats.truncated);
        const rec::Stats::Truncation& t = *cut.got.stats.truncated;
        EXPECT_EQ(t.media, rec::MediaType::kVideo);
        EXPECT_EQ(t.heldBytes, held.size());
        EXPECT_EQ(t.offset, last.offset);
        if (format == 5)
            EXPECT_FALSE(t.expectedBytes);  // the blocks state no frame lengths
        else
            EXPECT_EQ(t.expectedBytes, std::optional<uint64_t>(whole.data[pick].size()));
        const auto told =
            std::count_if(cut.got.events.begin(), cut.got.events.end(),
                          [](const rec::Event& e) { return e.type == rec::EventType::kTruncated; });
        EXPECT_EQ(told, 1);
        // No other packet is partial, and those before it are the whole
        // recording's.
        for (size_t k = 0; k < cut.got.packets.size(); ++k) {
            if (k == cut.lastVideo) continue;
            EXPECT_FALSE(cut.got.packets[k].flags & rec::kPacketPartial) << k;
        }

        if (format != 5) {
            // Cut where the frame ends: nothing is partial.
            const size_t end = static_cast<size_t>(*full.offset) +
                               (format == 3  ? 8
                                : full.key() ? 16
                                             : 8) +
                               whole.data[pick].size();
            const Cut clean = DemuxCut(bytes, end);
            EXPECT_FALSE(clean.got.stats.truncated);
            for (const rec::Packet& p : clean.got.packets)
                EXPECT_FALSE(p.flags & rec::kPacketPartial);
        }
    }
}

TEST(RecordingEnd, AFormat5RecordingCutJustBeforeABlocksEndKeepsItsLastFrame) {
    // A few bytes short of a block's end: the closing bytes' start code needs
    // a byte behind it before the library acts on it, however few bytes the
    // block still lacks.
    PackSpec plan;
    plan.format = 5;
    Part part;
    part.es = LoadSample("cif_bitexact.m4v");
    plan.parts = {part};
    const Bytes bytes = Pack(plan).bytes;
    const Bytes code = {0x00, 0x00, 0x01, 0xF2};
    // A block in the second half, whose payload is all video.
    const auto block = std::search(bytes.begin() + static_cast<long>(bytes.size() / 2), bytes.end(),
                                   code.begin(), code.end());
    ASSERT_NE(block, bytes.end());
    const size_t blockEnd = static_cast<size_t>(block - bytes.begin()) + 16 + 1024;
    std::vector<size_t> videoPackets;
    for (size_t missing = 1; missing <= 8; ++missing) {
        const Cut cut = DemuxCut(bytes, blockEnd - missing);
        size_t video = 0;
        for (const rec::Packet& p : cut.got.packets) video += p.type == rec::MediaType::kVideo;
        videoPackets.push_back(video);
    }
    for (size_t missing = 1; missing <= 8; ++missing) {
        EXPECT_EQ(videoPackets[missing - 1], videoPackets.back()) << missing << " bytes missing";
    }
}

}  // namespace
