// Damaged recordings: bytes flipped, runs zeroed, pieces cut out. Whatever
// the library makes of them, the layer's packets keep their promises: times
// that never go back within a stream, bytes that are there, segments that
// hold their packets, counts that add up; and the same for any chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "recording_streams.h"

namespace {

using namespace zrsp_test;
using rec::MediaType;

struct Damage {
    const char* name;
    void (*apply)(Bytes* bytes, uint32_t seed);
};

uint32_t Next(uint32_t* x) {
    *x = *x * 1664525u + 1013904223u;
    return *x >> 8;
}

const Damage kDamages[] = {
    {"bytes flipped",
     [](Bytes* b, uint32_t seed) {
         for (int k = 0; k < 40; ++k)
             (*b)[Next(&seed) % b->size()] ^= static_cast<uint8_t>(1 + Next(&seed) % 255);
     }},
    {"runs zeroed",
     [](Bytes* b, uint32_t seed) {
         for (int k = 0; k < 6; ++k) {
             const size_t at = Next(&seed) % b->size();
             std::fill(b->begin() + static_cast<long>(at),
                       b->begin() + static_cast<long>(std::min(b->size(), at + 700)), 0);
         }
     }},
    {"pieces cut out",
     [](Bytes* b, uint32_t seed) {
         for (int k = 0; k < 5; ++k) {
             const size_t at = Next(&seed) % (b->size() - 3000);
             b->erase(b->begin() + static_cast<long>(at),
                      b->begin() + static_cast<long>(at + 1 + Next(&seed) % 2500));
         }
     }},
};

void ExpectSound(const Collected& c) {
    std::map<int, const rec::Packet*> last;
    uint64_t video = 0, audio = 0;
    for (size_t k = 0; k < c.packets.size(); ++k) {
        const rec::Packet& p = c.packets[k];
        ASSERT_GE(p.stream, 0);
        ASSERT_LT(static_cast<size_t>(p.stream), c.streams.size());
        EXPECT_EQ(c.streams[static_cast<size_t>(p.stream)].type, p.type) << k;
        EXPECT_EQ(c.data[k].size(), p.size) << k;
        EXPECT_GT(p.size, 0u) << k;
        EXPECT_GE(p.duration, 0) << k;
        if (p.type == MediaType::kVideo) {
            EXPECT_LE(p.dts, p.pts) << k;
            ++video;
        } else {
            EXPECT_EQ(p.pts, p.dts) << k;
            ++audio;
        }
        if (const rec::Packet* before = last[p.stream]) {
            // Placeholders repeat the dts before them; everything else moves on.
            if (p.flags & rec::kPacketPlaceholder) {
                EXPECT_GE(p.dts, before->dts) << k;
            } else {
                EXPECT_GT(p.dts, before->dts) << k;
            }
            if (p.type == MediaType::kAudio) {
                EXPECT_GE(p.pts, before->pts + before->duration) << k;
            }
            EXPECT_GE(p.segment, before->segment) << k;
        }
        last[p.stream] = &p;
        ASSERT_GE(p.segment, 0);
        ASSERT_LT(static_cast<size_t>(p.segment), c.segments.size());
        const rec::Segment& s = c.segments[static_cast<size_t>(p.segment)];
        EXPECT_GE(p.timeUs, s.startUs) << k;
        EXPECT_LE(p.timeUs, s.endUs) << k;
    }
    EXPECT_EQ(video, c.stats.videoKeyFrames + c.stats.videoOtherFrames);
    EXPECT_EQ(audio, c.stats.audioFrames);
    uint64_t inSegments = 0;
    for (const rec::Segment& s : c.segments) inSegments += s.videoFrames + s.audioFrames;
    EXPECT_EQ(inSegments, video + audio);
    for (size_t k = 1; k < c.segments.size(); ++k)
        EXPECT_GE(c.segments[k].startUs, c.segments[k - 1].startUs);
}

TEST(DamagedRecordings, PacketsKeepTheirPromises) {
    for (int format : {1, 3, 4, 5, 6}) {
        const Bytes clean = PackSample(format, "cif_bf2_userdata.m4v").bytes;
        for (const Damage& damage : kDamages) {
            for (uint32_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE("format " + std::to_string(format) + ", " + damage.name + ", seed " +
                             std::to_string(seed));
                Bytes bytes = clean;
                damage.apply(&bytes, seed * 7919u + static_cast<uint32_t>(format));
                Collected whole;
                try {
                    whole = DemuxWhole(bytes);
                } catch (const rec::Error& e) {
                    // Damage at the very start can leave no format to detect.
                    EXPECT_EQ(e.kind(), rec::ErrorKind::kFormat) << e.what();
                    continue;
                }
                ExpectSound(whole);
                const Collected chunked =
                    Demux(bytes, [](size_t at) { return 1 + (at * 2654435761u) % 5000; });
                ExpectSound(chunked);
                EXPECT_GT(whole.packets.size(), 0u);
            }
        }
    }
}

}  // namespace

namespace {

// An audio frame without samples (of other parameters, too) gives no packet
// and starts no stream: a format 1 block whose length field says 0.
TEST(DamagedRecordings, AudioFramesWithoutSamples) {
    const Bytes clean = PackSample(1, "d1_bitexact.m4v").bytes;
    // In front of an audio block halfway through.
    const uint8_t audioCode[] = {0, 0, 1, 0xF0};
    const long at =
        std::search(clean.begin() + 50000, clean.end(), audioCode, audioCode + 4) - clean.begin();
    Bytes bytes(clean.begin(), clean.begin() + at);
    for (uint8_t encoding : {uint8_t{1}, uint8_t{7}}) {
        AppendCode(&bytes, 0x1F0);
        AppendBytes(&bytes, {encoding, 2, 0, 0});
    }
    bytes.insert(bytes.end(), clean.begin() + at, clean.end());
    const Collected got = DemuxWhole(bytes);
    ExpectSound(got);
    EXPECT_EQ(OfType(got, MediaType::kAudio).size(), 250u);
    EXPECT_EQ(got.streams.size(), 2u);
}

}  // namespace
