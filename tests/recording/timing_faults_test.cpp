// Timing rules whose faults the other tests would let through, each as a
// table of cases: a clock jump just below and just above the gap threshold,
// a damaged audio frame keeping its slot in every framing, lost frames of a
// stream without a layer header keeping theirs, a VOP clock that starts
// again under a caller's start time, and segment numbers after a seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mpeg4_frames.h"
#include "mpeg4_writer.h"
#include "recording_streams.h"

namespace {

using namespace zrsp_test;
using rec::MediaType;

constexpr int64_t kMsUs = 1000;
constexpr int64_t kSecondUs = 1000000;

// VOPs at 1 ms ticks: frames 40 ms apart, with `jumpMs` between frame
// `before - 1` and frame `before`.
Bytes JumpingStream(int frames, int before, int64_t jumpMs) {
    VolSpec vol;
    vol.resolution = 1000;
    std::vector<VopSpec> vops;
    int64_t t = 0, prev = 0;
    for (int k = 0; k < frames; ++k) {
        if (k > 0) t += k == before ? jumpMs : 40;
        VopSpec v;
        v.type = k % 25 == 0 ? kI : kP;
        v.modulo = static_cast<uint32_t>(t / 1000 - prev / 1000);
        v.increment = static_cast<uint32_t>(t % 1000);
        vops.push_back(v);
        prev = t;
    }
    return Stream(vol, vops);
}

TEST(TimingFaults, ClockJumpsJustBelowAndAboveTheGapThreshold) {
    struct Case {
        const char* name;
        int64_t thresholdUs;  // 0: the default, ten frame intervals (400 ms here)
        int64_t jumpMs;
        bool gap;
    } cases[] = {
        {"default, 399 ms", 0, 399, false},
        {"default, 400 ms", 0, 400, false},
        {"default, 401 ms", 0, 401, true},
        {"1 s given, 999 ms", kSecondUs, 999, false},
        {"1 s given, 1001 ms", kSecondUs, 1001, true},
        {"1 s given, 401 ms", kSecondUs, 401, false},
    };
    for (const Case& c : cases) {
        for (int format : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
            Part part;
            part.es = JumpingStream(60, 30, c.jumpMs);
            PackSpec plan;
            plan.format = format;
            plan.parts = {part};
            rec::Options options;
            options.gapThresholdUs = c.thresholdUs;
            const Collected got = DemuxWhole(Pack(plan).bytes, options);
            EXPECT_EQ(got.stats.gaps, c.gap ? 1u : 0u);
            ASSERT_EQ(got.segments.size(), c.gap ? 2u : 1u);
            const auto video = OfType(got, MediaType::kVideo);
            ASSERT_EQ(video.size(), 60u);
            // The frame behind the jump is where its VOP time puts it, gap or not.
            EXPECT_EQ(video[30].timeUs - video[29].timeUs, c.jumpMs * kMsUs);
            EXPECT_EQ((video[30].flags & rec::kPacketDiscontinuity) != 0, c.gap);
            if (c.gap) {
                EXPECT_EQ(got.segments[1].gapBeforeUs, (c.jumpMs - 40) * kMsUs);
            }
        }
    }
}

// One audio frame damaged (its successor's start code broken, so the
// library marks it): the frame's samples keep their time, and every audio
// packet after it has the pts it has in the undamaged recording.
TEST(TimingFaults, ADamagedAudioFrameKeepsItsSlot) {
    for (int format : {3, 4, 5, 6}) {
        SCOPED_TRACE("format " + std::to_string(format));
        PackSpec plan;
        plan.format = format;
        Part part;
        part.es = LoadSample("d1_bitexact.m4v");
        part.audio = LoadSample("audio_sine440_mulaw.raw");
        part.audio.resize(24000);
        plan.parts = {part};
        const Bytes clean = Pack(plan).bytes;
        const Collected whole = DemuxWhole(clean);
        // An audio frame in the middle with a video frame behind it.
        size_t pick = 0;
        for (size_t k = whole.packets.size() / 2; k + 1 < whole.packets.size(); ++k)
            if (whole.packets[k].type == MediaType::kAudio &&
                whole.packets[k + 1].type == MediaType::kVideo && whole.packets[k].offset) {
                pick = k;
                break;
            }
        ASSERT_GT(pick, 0u);
        // The start code behind it: the video frame's (format 5: its block's).
        size_t next = 0;
        if (format == 5) {
            const Bytes block = {0x00, 0x00, 0x01, 0xF2};
            next = static_cast<size_t>(
                std::search(clean.begin() + static_cast<long>(*whole.packets[pick].offset),
                            clean.end(), block.begin(), block.end()) -
                clean.begin());
        } else {
            ASSERT_TRUE(whole.packets[pick + 1].offset);
            next = static_cast<size_t>(*whole.packets[pick + 1].offset);
        }
        Bytes bytes = clean;
        ASSERT_TRUE(bytes[next] == 0x00 ||
                    bytes[next] == 'Z');  // 00 00 01 xx, or format 3's "ZRPT"
        bytes[next] = 0x55;               // the next start code is gone
        const Collected got = DemuxWhole(bytes);
        // Format 5's library does not hand a damaged audio frame out: it is
        // told as lost, with its bytes, by the frames around it.
        if (format == 5) {
            const auto lost =
                std::find_if(got.events.begin(), got.events.end(), [](const rec::Event& e) {
                    return e.type == rec::EventType::kLostFrames && e.media == MediaType::kAudio;
                });
            ASSERT_NE(lost, got.events.end());
            EXPECT_EQ(lost->bytes, whole.packets[pick].size);
        } else {
            EXPECT_GE(got.stats.damagedFrames, 1u);
        }
        std::map<uint64_t, int64_t> cleanPts;
        for (const rec::Packet& p : whole.packets)
            if (p.type == MediaType::kAudio && p.offset) cleanPts[*p.offset] = p.pts;
        size_t compared = 0, after = 0;
        for (const rec::Packet& p : got.packets) {
            if (p.type != MediaType::kAudio || !p.offset) continue;
            ASSERT_TRUE(cleanPts.count(*p.offset)) << *p.offset;
            EXPECT_EQ(p.pts, cleanPts[*p.offset]) << "audio at byte " << *p.offset;
            ++compared;
            if (*p.offset > *whole.packets[pick].offset) ++after;
        }
        EXPECT_EQ(compared + 1, OfType(whole, MediaType::kAudio).size());
        EXPECT_GT(after, 10u);
    }
}

// A stream without a layer header is timed by counting frames: a frame the
// library lost with a format 5 block still counts, so the frames after it
// keep the times they have in the whole recording. The blocks left out lie
// inside frames (no frame begins in them): each loses one frame, which the
// library tells.
TEST(TimingFaults, LostFramesOfAStreamWithoutALayerHeaderKeepTheirSlots) {
    Bytes es;
    for (int k = 0; k < 60; ++k) {
        if (k % 25 == 0) AppendCode(&es, 0x100);
        AppendCode(&es, 0x1B6);
        es.push_back(k % 25 == 0 ? 0x00 : 0x40);
        AppendBytes(&es, Filler(3000, static_cast<uint8_t>(k + 5)));
    }
    // Blocks (numbered from 1) in which no start code begins.
    const size_t padding = (1024 - es.size() % 1024) % 1024;
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) codes.push_back(i + padding);
    std::vector<uint32_t> inside;
    for (size_t block = 4; block * 1024 < padding + es.size() - 4096; ++block) {
        const bool any = std::any_of(codes.begin(), codes.end(), [&](size_t at) {
            return at + 4 > block * 1024 && at < (block + 1) * 1024;
        });
        if (!any) inside.push_back(static_cast<uint32_t>(block + 1));
    }
    ASSERT_GE(inside.size(), 12u);
    PackSpec plan;
    plan.format = 5;
    Part part;
    part.es = es;
    plan.parts = {part};
    const Collected whole = DemuxWhole(Pack(plan).bytes);
    for (std::vector<uint32_t> drop :
         {std::vector<uint32_t>{inside[2]}, std::vector<uint32_t>{inside[2], inside[11]}}) {
        SCOPED_TRACE("blocks left out: " + std::to_string(drop.size()));
        plan.dropBlocks = drop;
        const Collected lossy = DemuxWhole(Pack(plan).bytes);
        ASSERT_FALSE(lossy.streams.empty());
        EXPECT_FALSE(lossy.streams[0].video.layer);
        EXPECT_EQ(lossy.stats.lostFrames, drop.size());
        const auto all = OfType(whole, MediaType::kVideo), kept = OfType(lossy, MediaType::kVideo);
        ASSERT_EQ(kept.size() + drop.size(), all.size());
        size_t matched = 0;
        for (size_t k = 0; k < lossy.packets.size(); ++k) {
            for (size_t j = 0; j < whole.packets.size(); ++j)
                if (whole.data[j] == lossy.data[k]) {
                    EXPECT_EQ(lossy.packets[k].pts, whole.packets[j].pts) << "frame " << j;
                    ++matched;
                    break;
                }
        }
        EXPECT_EQ(matched, kept.size());
        EXPECT_EQ(all.back().pts, kept.back().pts);
    }
}

// Without a clock of its own a recording whose VOP clock starts again goes
// on: the frame behind the restart follows the last one by a frame
// interval, on the timeline and on the caller's wall clock, never at the
// time of the frame before it.
TEST(TimingFaults, AVopClockRestartUnderACallersStartGoesOn) {
    VolSpec vol;
    std::vector<VopSpec> vops;
    for (uint32_t k = 0; k < 30; ++k)
        vops.push_back({k % 10 == 0 ? kI : kP, k > 0 && k % 25 == 0 ? 1u : 0u, k % 25, true, {}});
    Part part;
    part.es = Stream(vol, vops);
    for (const std::optional<int64_t>& start :
         {std::optional<int64_t>{}, std::optional<int64_t>(1622548800 * kSecondUs)}) {
        for (int format : {1, 4}) {
            SCOPED_TRACE(std::string(start ? "with" : "without") + " a start, format " +
                         std::to_string(format));
            PackSpec plan;
            plan.format = format;
            plan.parts = {part, part};
            rec::Options options;
            options.startUtcUs = start;
            const Collected got = DemuxWhole(Pack(plan).bytes, options);
            const auto video = OfType(got, MediaType::kVideo);
            ASSERT_EQ(video.size(), 60u);
            for (size_t k = 1; k < video.size(); ++k) {
                EXPECT_EQ(video[k].timeUs - video[k - 1].timeUs, 40000) << k;
                if (start) {
                    ASSERT_TRUE(video[k].utcUs);
                    EXPECT_EQ(*video[k].utcUs, *start + video[k].timeUs) << k;
                } else {
                    EXPECT_FALSE(video[k].utcUs) << k;
                }
            }
        }
    }
}

// A seek into the first of two segments, then reading on: the packets of
// each segment carry its number, as they do read from the start, and the
// segments stay two.
TEST(TimingFaults, SegmentNumbersAfterASeekIntoTheFirstOfTwo) {
    Part a, b;
    a.es = b.es = LoadSample("cif_bitexact.m4v");
    a.audio = LoadSample("audio_sine440_mulaw.raw");
    a.audio.resize(32000);
    b.audio = a.audio;
    a.startUtc = 1622548800;
    b.startUtc = a.startUtc + 3600;
    PackSpec plan;
    plan.format = 5;
    plan.parts = {a, b};
    const std::string path = TempFile("two-segments.bin", Pack(plan).bytes);
    const Collected whole = ReadRecording(rec::Recording::Open(path));
    ASSERT_EQ(whole.segments.size(), 2u);
    std::map<std::pair<int, int64_t>, int> segmentOf;
    for (const rec::Packet& p : whole.packets) segmentOf[{p.stream, p.pts}] = p.segment;
    for (int64_t at : {int64_t{0}, 2 * kSecondUs, whole.segments[0].endUs - 500000}) {
        SCOPED_TRACE("seek to " + std::to_string(at));
        auto recording = rec::Recording::Open(path);
        recording->Seek(at);
        rec::Packet p;
        size_t read = 0, inSecond = 0;
        int lastSegment = 0;
        while (recording->NextPacket(&p)) {
            ASSERT_TRUE(segmentOf.count({p.stream, p.pts})) << p.pts;
            EXPECT_EQ(p.segment, (segmentOf[{p.stream, p.pts}])) << p.pts;
            EXPECT_GE(p.segment, lastSegment);
            lastSegment = p.segment;
            inSecond += p.segment == 1;
            ++read;
        }
        EXPECT_GT(read, inSecond);
        EXPECT_EQ(inSecond, whole.segments[1].videoFrames + whole.segments[1].audioFrames);
        EXPECT_EQ(recording->segments().size(), 2u);
    }
}

}  // namespace
