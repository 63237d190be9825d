// The recording layer's clock: video pts from the VOP times, the wall clock
// each format anchors it to, gaps kept or closed, lost frames keeping their
// slot, audio timed by its sample count and kept in step with the video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "mpeg4_frames.h"
#include "mpeg4_writer.h"
#include "recording_streams.h"

namespace {

using namespace zrsp_test;
using rec::MediaType;

constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kAudioFrameUs = 40000;   // the packer's audio blocks: 320 samples at 8 kHz
constexpr int64_t kJune2021 = 1622548800;  // 2021-06-01T12:00:00Z

struct VideoPacket {
    rec::Packet packet;
    Bytes data;
};

std::vector<VideoPacket> Video(const Collected& c) {
    std::vector<VideoPacket> out;
    for (size_t k = 0; k < c.packets.size(); ++k)
        if (c.packets[k].type == MediaType::kVideo) out.push_back({c.packets[k], c.data[k]});
    return out;
}

Bytes PackParts(int format, std::vector<Part> parts, double fps = 25) {
    PackSpec plan;
    plan.format = format;
    plan.parts = std::move(parts);
    plan.fps = fps;
    return Pack(plan).bytes;
}

// A sample with 10 s of 8 kHz mu-law audio, or with as much as its
// video lasts at 25 frames a second.
Part SamplePart(const char* es, int64_t startUtc = kJune2021, bool audioAsLongAsVideo = false) {
    Part part;
    part.es = LoadSample(es);
    part.audio = LoadSample("audio_sine440_mulaw.raw");
    if (audioAsLongAsVideo) part.audio.resize(CutAtVops(part.es).frames.size() * 320);
    part.startUtc = startUtc;
    return part;
}

// Stats::maxDriftUs measures how far audio lies from the video next to it
// in the stream: under one audio frame where the packer interleaves them
// by time; format 5 writes the audio behind each 1024-byte block, so up to
// a block of small frames late.
// `slackUs` allows for audio placed by rule rather than by its neighbours
// (the first audio of a segment starts with its first frame).
void ExpectInterleavingSkew(int format, const rec::Stats& stats, int64_t slackUs = 0) {
    EXPECT_GE(stats.maxDriftUs, 0);
    EXPECT_LT(stats.maxDriftUs, (format == 5 ? 10 * kAudioFrameUs : kAudioFrameUs) + slackUs);
}

// Video pts are the VOP times a decoder computes, in ticks of the layer
// header's time base, whatever the framing.
TEST(DemuxerTiming, VideoPtsAreTheVopTimes) {
    VolSpec ntsc;
    ntsc.resolution = 30000;
    ntsc.fixedRate = true;
    ntsc.fixedIncrement = 1001;
    VolSpec reordering;
    reordering.objectType = 17;  // Advanced Simple: B-VOPs may follow
    reordering.lowDelay = false;
    struct Case {
        const char* name;
        VolSpec vol;
        std::vector<VopSpec> vops;
        std::vector<int64_t> pts;
        rec::Rational frameRate;
        bool reorders;
    } cases[] = {
        {"fixed rate 30000/1001",
         ntsc,
         {{kI, 0, 0, true, {}},
          {kP, 0, 1001, true, {}},
          {kP, 0, 2002, true, {}},
          {kP, 0, 3003, true, {}}},
         {0, 1001, 2002, 3003},
         {30000, 1001},
         false},
        {"modulo_time_base counts whole seconds",
         VolSpec{},
         {{kI, 0, 0, true, {}}, {kP, 0, 12, true, {}}, {kP, 1, 0, true, {}}, {kP, 0, 12, true, {}}},
         {0, 12, 25, 37},
         {25, 12},
         false},
        {"a frame the encoder skipped keeps its slot",
         VolSpec{},
         {{kI, 0, 0, true, {}},
          {kP, 0, 1, true, {}},
          {kP, 0, 2, true, {}},
          {kP, 0, 4, true, {}},
          {kP, 0, 5, true, {}}},
         {0, 1, 2, 4, 5},
         {25, 1},
         false},
        {"B-VOPs in decode order",
         reordering,
         {{kI, 0, 0, true, {}},
          {kP, 0, 3, true, {}},
          {kB, 0, 1, true, {}},
          {kB, 0, 2, true, {}},
          {kP, 0, 6, true, {}},
          {kB, 0, 4, true, {}},
          {kB, 0, 5, true, {}}},
         {0, 3, 1, 2, 6, 4, 5},
         {25, 1},
         true},
        {"a group of VOP header sets the seconds",
         VolSpec{},
         {{kI, 0, 0, true, 10}, {kP, 0, 12, true, {}}, {kI, 0, 0, true, 11}, {kP, 0, 12, true, {}}},
         {0, 12, 25, 37},
         {25, 12},
         false},
    };
    for (const Case& c : cases) {
        for (int format : {1, 3, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
            Part part;
            part.es = Stream(c.vol, c.vops);
            const Collected got = DemuxWhole(PackParts(format, {part}));
            const auto video = Video(got);
            ASSERT_EQ(video.size(), c.vops.size());
            ASSERT_FALSE(got.streams.empty());
            const rec::StreamInfo& stream =
                got.streams[static_cast<size_t>(video[0].packet.stream)];
            EXPECT_EQ(stream.timeBase, (rec::Rational{1, c.vol.resolution}));
            EXPECT_EQ(stream.video.frameRate, c.frameRate);
            EXPECT_EQ(stream.video.reorders, c.reorders);
            EXPECT_EQ(stream.video.width, c.vol.width);
            for (size_t k = 0; k < video.size(); ++k) {
                const rec::Packet& p = video[k].packet;
                EXPECT_EQ(p.pts, c.pts[k]) << "frame " << k;
                // Microseconds rounded to the nearest.
                EXPECT_EQ(p.timeUs,
                          (c.pts[k] * kSecondUs + c.vol.resolution / 2) / c.vol.resolution)
                    << "frame " << k;
                EXPECT_LE(p.dts, p.pts) << "frame " << k;
                if (k > 0) {
                    EXPECT_GT(p.dts, video[k - 1].packet.dts) << "frame " << k;
                }
                EXPECT_EQ(p.key(), c.vops[k].type == kI) << "frame " << k;
            }
            EXPECT_EQ(got.segments.size(), 1u);
        }
    }
}

// Without a layer header the VOP times cannot be read: frames are counted
// at the rate the library states.
TEST(DemuxerTiming, WithoutALayerHeaderFramesAreCountedAtTheStatedRate) {
    Bytes es;
    for (int k = 0; k < 6; ++k) {
        if (k % 3 == 0) AppendCode(&es, 0x100);
        AppendCode(&es, 0x1B6);
        es.push_back(k % 3 == 0 ? 0x00 : 0x40);
        AppendBytes(&es, Filler(60, static_cast<uint8_t>(k + 5)));
    }
    Part part;
    part.es = es;
    const Collected got = DemuxWhole(PackParts(4, {part}, 12));
    const auto video = Video(got);
    ASSERT_EQ(video.size(), 6u);
    EXPECT_EQ(got.streams[0].timeBase, (rec::Rational{1, 12}));
    EXPECT_FALSE(got.streams[0].video.layer);
    for (size_t k = 0; k < video.size(); ++k) {
        EXPECT_EQ(video[k].packet.pts, static_cast<int64_t>(k));
        EXPECT_EQ(video[k].packet.duration, 1);
    }
}

// Where the wall clock comes from, by format: format 5's block UTC, format
// 3's time codes (the date from the caller), else the caller's start time,
// else none (the timeline starts at the Unix epoch).
TEST(DemuxerTiming, TheWallClockEachFormatAnchorsTo) {
    const int64_t start = (kJune2021 + 1800) * kSecondUs;  // 2021-06-01T12:30:00Z
    VolSpec vol;
    Part timeCoded;
    timeCoded.es =
        Stream(vol, {{kI, 0, 0, true, 36000}, {kP, 0, 5, true, {}}, {kP, 0, 10, true, {}}});
    struct Case {
        const char* name;
        int format;
        Part part;
        std::optional<int64_t> startUtcUs;
        rec::ClockSource clock;
        std::optional<int64_t> firstUtcUs;
    } cases[] = {
        {"format 5: the block's second", 5, SamplePart("d1_bitexact.m4v", kJune2021), std::nullopt,
         rec::ClockSource::kRecorder, kJune2021 * kSecondUs},
        {"format 5 ignores a start time", 5, SamplePart("d1_bitexact.m4v", kJune2021), start,
         rec::ClockSource::kRecorder, kJune2021 * kSecondUs},
        // The blocks' seconds are unsigned: a recording across
        // 2038-01-19T03:14:07 runs on without a gap, one after it is dated
        // on, up to the last second the 32 bits hold.
        {"format 5 across 2038", 5, SamplePart("d1_bitexact.m4v", 0x7FFFFFFE, true), std::nullopt,
         rec::ClockSource::kRecorder, INT64_C(0x7FFFFFFE) * kSecondUs},
        {"format 5 after 2038", 5, SamplePart("d1_bitexact.m4v", 0x80000000, true), std::nullopt,
         rec::ClockSource::kRecorder, INT64_C(0x80000000) * kSecondUs},
        {"format 5 up to 2106", 5, SamplePart("d1_bitexact.m4v", 0xFFFFFFFD, true), std::nullopt,
         rec::ClockSource::kRecorder, INT64_C(0xFFFFFFFD) * kSecondUs},
        {"format 3: the time code, on the caller's day", 3, timeCoded, start,
         rec::ClockSource::kTimeCode, (kJune2021 - 12 * 3600 + 10 * 3600) * kSecondUs},
        {"format 3: the time code on 1970-01-01", 3, timeCoded, std::nullopt,
         rec::ClockSource::kTimeCode, 36000 * kSecondUs},
        {"format 1: the caller's start", 1, SamplePart("d1_bitexact.m4v"), start,
         rec::ClockSource::kCaller, start},
        {"format 4: the caller's start", 4, SamplePart("d1_bitexact.m4v"), start,
         rec::ClockSource::kCaller, start},
        {"format 6: the caller's start", 6, SamplePart("d1_bitexact.m4v"), start,
         rec::ClockSource::kCaller, start},
        {"format 4 without a start: no wall clock", 4, SamplePart("d1_bitexact.m4v"), std::nullopt,
         rec::ClockSource::kNone, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Options options;
        options.startUtcUs = c.startUtcUs;
        rec::Demuxer demuxer(options);
        const Bytes bytes = PackParts(c.format, {c.part});
        demuxer.Feed(bytes.data(), bytes.size());
        demuxer.Finish();
        rec::Output out;
        std::vector<rec::Packet> video;
        while (demuxer.Next(&out))
            if (out.type == rec::OutputType::kPacket && out.packet.type == MediaType::kVideo)
                video.push_back(out.packet);
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(demuxer.clockSource(), c.clock);
        EXPECT_EQ(video[0].timeUs, 0);
        EXPECT_EQ(video[0].utcUs, c.firstUtcUs);
        EXPECT_EQ(demuxer.originUtcUs(), c.firstUtcUs.value_or(0));
        for (const rec::Packet& p : video) {
            // Without a gap the wall clock and the timeline run together.
            if (c.firstUtcUs) {
                ASSERT_TRUE(p.utcUs);
                EXPECT_EQ(*p.utcUs - p.timeUs, *c.firstUtcUs);
            } else {
                EXPECT_FALSE(p.utcUs);
            }
        }
        ASSERT_EQ(demuxer.segments().size(), 1u);
        EXPECT_EQ(demuxer.segments()[0].startUtcUs, c.firstUtcUs);
    }
}

// A recording of audio alone (format 6) has the caller's start as its
// wall clock, as the formats with video do.
TEST(DemuxerTiming, AudioAloneTakesTheCallersStart) {
    const Bytes samples = LoadSample("audio_sine440_mulaw.raw");
    Bytes bytes;
    for (size_t at = 0; at + 320 <= samples.size(); at += 320)
        AppendAudio4(&bytes, 7, 2,
                     Bytes(samples.begin() + static_cast<long>(at),
                           samples.begin() + static_cast<long>(at + 320)));
    const int64_t start = (kJune2021 + 1800) * kSecondUs;
    for (const std::optional<int64_t>& given :
         {std::optional<int64_t>(start), std::optional<int64_t>()}) {
        SCOPED_TRACE(given ? "with a start" : "without");
        rec::Options options;
        options.startUtcUs = given;
        const Collected c = DemuxWhole(bytes, options);
        const std::vector<rec::Packet> audio = OfType(c, MediaType::kAudio);
        ASSERT_EQ(audio.size(), samples.size() / 320);
        for (const rec::Packet& p : audio) {
            if (given) {
                ASSERT_TRUE(p.utcUs);
                EXPECT_EQ(*p.utcUs, start + p.timeUs);
            } else {
                EXPECT_FALSE(p.utcUs);
            }
        }
        EXPECT_EQ(audio.back().timeUs, static_cast<int64_t>(audio.size() - 1) * kAudioFrameUs);
    }
}

// Two recordings joined: format 5 with start times an hour apart (or ten
// minutes back), format 4 whose VOP clock jumps by 30 s. Kept, the gap stays
// on the timeline; closed, the second segment follows the first; a clock that
// goes back never takes the timeline back. The audio starts again with the
// video of each segment.
TEST(DemuxerTiming, GapsKeptOrClosed) {
    VolSpec vol;
    std::vector<VopSpec> first, second;
    for (uint32_t k = 0; k < 50; ++k)
        first.push_back({k % 25 == 0 ? kI : kP, k == 25 ? 1u : 0u, k % 25, true, {}});
    for (uint32_t k = 0; k < 50; ++k)
        second.push_back({k % 25 == 0 ? kI : kP,
                          k == 0    ? 30u
                          : k == 25 ? 1u
                                    : 0u,
                          k % 25,
                          true,
                          {}});
    Part a, b;
    a.es = Stream(vol, first);
    b.es = Stream(vol, second);
    const Bytes mulaw = LoadSample("audio_sine440_mulaw.raw");
    a.audio = b.audio = Bytes(mulaw.begin(), mulaw.begin() + 16000);
    struct Case {
        const char* name;
        int format;
        std::vector<Part> parts;
        int64_t jumpUs;  // the wall clock's jump beyond one frame
    } cases[] = {
        {"format 5, an hour's pause",
         5,
         {SamplePart("d1_bitexact.m4v", kJune2021, true),
          SamplePart("d1_bitexact.m4v", kJune2021 + 3600, true)},
         3600 * kSecondUs - 3 * kSecondUs},
        {"format 5, the clock set back ten minutes",
         5,
         {SamplePart("d1_bitexact.m4v", kJune2021, true),
          SamplePart("d1_bitexact.m4v", kJune2021 - 600, true)},
         -600 * kSecondUs - 3 * kSecondUs},
        // From 1.96 s (the last frame of the first second) to 31 s.
        {"format 4, the VOP clock jumps 29 s", 4, {a, b}, 29 * kSecondUs},
    };
    for (const Case& c : cases) {
        for (rec::GapPolicy policy : {rec::GapPolicy::kKeep, rec::GapPolicy::kClose}) {
            SCOPED_TRACE(std::string(c.name) +
                         (policy == rec::GapPolicy::kKeep ? ", kept" : ", closed"));
            rec::Options options;
            options.gaps = policy;
            const Bytes bytes = PackParts(c.format, c.parts);
            const Collected got = Demux(
                bytes, [](size_t) { return 997; }, options);
            ASSERT_EQ(got.segments.size(), 2u);
            const rec::Segment& s0 = got.segments[0];
            const rec::Segment& s1 = got.segments[1];
            const auto video = Video(got);
            EXPECT_EQ(s0.videoFrames + s1.videoFrames, video.size());
            EXPECT_EQ(s0.videoFrames, video.size() / 2);
            EXPECT_EQ(s0.audioFrames + s1.audioFrames, got.stats.audioFrames);
            EXPECT_EQ(got.stats.gaps, 1u);
            const auto gap =
                std::find_if(got.events.begin(), got.events.end(),
                             [](const rec::Event& e) { return e.type == rec::EventType::kGap; });
            ASSERT_NE(gap, got.events.end());
            EXPECT_NEAR(static_cast<double>(gap->jumpUs), static_cast<double>(c.jumpUs), 40000.0);
            EXPECT_EQ(s1.gapBeforeUs, gap->jumpUs);

            const VideoPacket& firstOfSecond = video[video.size() / 2];
            EXPECT_TRUE(firstOfSecond.packet.flags & rec::kPacketDiscontinuity);
            EXPECT_EQ(firstOfSecond.packet.segment, 1);
            EXPECT_EQ(firstOfSecond.packet.timeUs, s1.startUs);
            const bool kept = policy == rec::GapPolicy::kKeep && c.jumpUs > 0;
            if (kept) {
                // The audio in front of the second segment's first frame
                // still belongs to the first.
                EXPECT_NEAR(static_cast<double>(s1.startUs - s0.endUs),
                            static_cast<double>(c.jumpUs), kAudioFrameUs + 1000);
            } else {
                EXPECT_EQ(s1.startUs, s0.endUs);
            }
            // The wall clock keeps the real time either way.
            if (c.format == 5) {
                ASSERT_TRUE(s1.startUtcUs && s0.startUtcUs);
                EXPECT_EQ(*s1.startUtcUs - *s0.startUtcUs, c.jumpUs + 3 * kSecondUs);
                EXPECT_EQ(firstOfSecond.packet.utcUs, s1.startUtcUs);
            }
            // The timeline never goes back, and the audio of the second
            // segment begins with its video.
            for (size_t k = 1; k < video.size(); ++k)
                EXPECT_GT(video[k].packet.timeUs, video[k - 1].packet.timeUs);
            const auto audio = OfType(got, MediaType::kAudio);
            const auto firstAudio = std::find_if(
                audio.begin(), audio.end(), [](const rec::Packet& p) { return p.segment == 1; });
            ASSERT_NE(firstAudio, audio.end());
            // The segment's first audio packet starts with its first frame,
            // and the others follow it by their samples, 40 ms a packet.
            // (Format 4 carries no audio time: the packet written in front
            // of the segment's first frame is counted with the segment
            // before, so the segment's audio begins with the next one.)
            EXPECT_EQ(firstAudio->timeUs, s1.startUs);
            for (auto p = firstAudio; p != audio.end(); ++p) {
                const int64_t recorded = s1.startUs + (p - firstAudio) * kAudioFrameUs;
                EXPECT_LE(std::abs(p->timeUs - recorded), kAudioFrameUs / 2)
                    << "packet " << (p - firstAudio);
            }
            ExpectInterleavingSkew(c.format, got.stats, c.format == 4 ? 1 : 0);
        }
    }
}

// A block lost from a format 5 recording loses the frames in it, and the
// frames after it keep the times they have in the whole recording (counted
// from the first frame both hand out).
TEST(DemuxerTiming, ALostFrameKeepsItsSlot) {
    PackSpec plan;
    plan.format = 5;
    plan.parts = {SamplePart("cif_bitexact.m4v")};
    const Collected whole = DemuxWhole(Pack(plan).bytes);
    plan.dropBlocks = {40, 41, 120};
    const Collected lossy = DemuxWhole(Pack(plan).bytes);
    const auto all = Video(whole), kept = Video(lossy);
    ASSERT_LT(kept.size(), all.size());
    EXPECT_GT(lossy.stats.lostBlocks, 0u);
    size_t matched = 0;
    bool droppedFlagSeen = false;
    std::optional<int64_t> shift;
    for (const VideoPacket& p : kept) {
        const auto same = std::find_if(all.begin(), all.end(),
                                       [&](const VideoPacket& w) { return w.data == p.data; });
        if (same == all.end()) continue;  // a frame cut by the lost block
        ++matched;
        if (!shift) shift = same->packet.pts - p.packet.pts;
        EXPECT_EQ(p.packet.pts + *shift, same->packet.pts);
        EXPECT_EQ(p.packet.utcUs, same->packet.utcUs);
        droppedFlagSeen |= (p.packet.flags & rec::kPacketDropped) != 0;
    }
    EXPECT_GE(matched + 3, kept.size());
    EXPECT_TRUE(droppedFlagSeen);
    EXPECT_EQ(lossy.segments.size(), 1u);
}

// Audio pts count the samples from an anchor on the video's clock; every
// framing and every chunking gives the same packets, the last frame of the
// recording included.
TEST(DemuxerTiming, AudioCountsItsSamplesInStepWithTheVideo) {
    const Bytes es = LoadSample("d1_bitexact.m4v");
    for (int format : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Bytes bytes = PackParts(format, {SamplePart("d1_bitexact.m4v")});
        const Collected whole = DemuxWhole(bytes);
        const auto audio = OfType(whole, MediaType::kAudio);
        const auto video = Video(whole);
        ASSERT_EQ(audio.size(), 250u);
        ASSERT_EQ(video.size(), CutAtVops(es).frames.size());
        uint64_t samples = 0;
        for (const rec::Packet& p : audio) {
            EXPECT_EQ(p.pts, audio[0].pts + static_cast<int64_t>(samples));
            EXPECT_EQ(p.duration, p.samples);
            samples += p.samples;
        }
        EXPECT_EQ(samples, 80000u);
        // Anchored at the start: format 6 begins with audio alone, the
        // others with the video's first frame.
        EXPECT_LT(std::abs(audio[0].timeUs - video[0].packet.timeUs), kAudioFrameUs);
        ExpectInterleavingSkew(format, whole.stats);
        // The last frame whole, as the stream ends.
        const Bytes& last = video.back().data;
        ASSERT_LE(last.size(), es.size());
        EXPECT_TRUE(
            std::equal(last.begin(), last.end(), es.end() - static_cast<long>(last.size())));

        for (size_t chunk : {size_t(1), size_t(1000), size_t(70000)}) {
            if (chunk == 1 && format != 4 && format != 5)
                continue;  // one byte a call is slow; 4 and 5 stand for the others
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const Collected chunked = Demux(bytes, [&](size_t) { return chunk; });
            ASSERT_EQ(chunked.packets.size(), whole.packets.size());
            for (size_t k = 0; k < whole.packets.size(); ++k) {
                EXPECT_EQ(chunked.packets[k].pts, whole.packets[k].pts) << k;
                EXPECT_EQ(chunked.packets[k].stream, whole.packets[k].stream) << k;
                EXPECT_EQ(chunked.data[k], whole.data[k]) << k;
            }
        }
    }
}

// Recorders start sound and picture together: the first audio packet
// starts with the first video frame, whichever side of it the recorder
// writes the audio, and from there every packet is where its samples were
// recorded (packet k at k * 40 ms). A 1024-byte block of a still scene
// carries many frames, and the audio behind it comes late in the stream;
// that is no drift and moves nothing.
TEST(DemuxerTiming, AudioStartsWithTheFirstVideoFrame) {
    VolSpec ntsc;
    ntsc.resolution = 30000;
    ntsc.fixedRate = true;
    ntsc.fixedIncrement = 1001;
    VolSpec pal;
    auto still = [](const VolSpec& vol, uint32_t increment) {
        std::vector<VopSpec> vops;
        for (uint32_t k = 0; k < 250; ++k) {
            const uint32_t ticks = k * increment;
            vops.push_back({k % 50 == 0 ? kI : kP, 0, ticks % vol.resolution, true, {}});
            if (k > 0 && ticks / vol.resolution != (k - 1) * increment / vol.resolution)
                vops.back().modulo = 1;
        }
        return Stream(vol, vops);
    };
    struct Case {
        const char* name;
        Bytes es;
        double fps;
    } cases[] = {
        {"CIF at 25 fps", LoadSample("cif_bitexact.m4v"), 25},
        {"D1 at 25 fps", LoadSample("d1_bitexact.m4v"), 25},
        {"a still scene at 25 fps, frames of 40 bytes", still(pal, 1), 25},
        {"a still scene at 29.97 fps", still(ntsc, 1001), 30000.0 / 1001},
    };
    for (const Case& c : cases) {
        for (int format : {1, 3, 4, 5}) {
            for (bool after : {false, true}) {
                if (format == 5 && after) continue;  // format 5 writes audio behind each block
                SCOPED_TRACE(
                    std::string(c.name) + ", format " + std::to_string(format) +
                    (after ? ", audio behind its frame" : ", audio in front of its frame"));
                PackSpec plan;
                plan.format = format;
                plan.fps = c.fps;
                plan.audioAfterVideo = after;
                Part part;
                part.es = c.es;
                part.audio = LoadSample("audio_sine440_mulaw.raw");
                part.audio.resize(CutAtVops(c.es).frames.size() / 2 * 320);
                part.startUtc = kJune2021;
                plan.parts = {part};
                const Collected got = DemuxWhole(Pack(plan).bytes);
                const auto video = Video(got);
                const auto audio = OfType(got, MediaType::kAudio);
                ASSERT_FALSE(video.empty());
                ASSERT_EQ(audio.size(), part.audio.size() / 320);
                EXPECT_EQ(audio[0].timeUs, video[0].packet.timeUs);
                for (size_t k = 0; k < audio.size(); ++k)
                    ASSERT_EQ(audio[k].timeUs,
                              video[0].packet.timeUs + static_cast<int64_t>(k) * kAudioFrameUs)
                        << k;
                EXPECT_EQ(got.stats.audioReanchors, 0u);
                EXPECT_EQ(got.stats.audioDriftUs, 0);
                EXPECT_EQ(got.segments.size(), 1u);
            }
        }
    }
}

// 8-bit audio, then 16-bit: two audio streams, the second going on where
// the first ended, each with its own codec.
TEST(DemuxerTiming, AChangeOfAudioParametersStartsANewStream) {
    for (int format : {3, 4, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        Part eight = SamplePart("d1_bitexact.m4v", kJune2021, true);
        Part sixteen = SamplePart("d1_bitexact.m4v", kJune2021 + 3);
        sixteen.audio = LoadSample("audio_sine440_s16le.raw");
        sixteen.audio.resize(2 * eight.audio.size());
        sixteen.encoding = 1;
        const Collected got = DemuxWhole(PackParts(format, {eight, sixteen}));
        std::vector<const rec::StreamInfo*> audioStreams;
        for (const rec::StreamInfo& s : got.streams)
            if (s.type == MediaType::kAudio) audioStreams.push_back(&s);
        ASSERT_EQ(audioStreams.size(), 2u);
        EXPECT_EQ(audioStreams[0]->audio.codec, rec::AudioCodec::kPcmMulaw);
        EXPECT_EQ(audioStreams[0]->audio.bitsPerSample, 8u);
        EXPECT_EQ(audioStreams[1]->audio.codec, rec::AudioCodec::kPcmS16le);
        EXPECT_EQ(audioStreams[1]->audio.decision, rec::CodecDecision::kStated);
        EXPECT_EQ(audioStreams[1]->timeBase, (rec::Rational{1, 8000}));
        uint64_t bytes[2] = {0, 0};
        const rec::Packet* lastOfFirst = nullptr;
        const rec::Packet* firstOfSecond = nullptr;
        const auto audio = OfType(got, MediaType::kAudio);
        for (const rec::Packet& p : audio) {
            const int which = p.stream == audioStreams[0]->index ? 0 : 1;
            ASSERT_TRUE(which == 0 || p.stream == audioStreams[1]->index);
            bytes[which] += p.size;
            if (which == 0) {
                EXPECT_EQ(firstOfSecond, nullptr) << "the first stream's audio after the second's";
                lastOfFirst = &p;
            } else if (!firstOfSecond) {
                firstOfSecond = &p;
            }
        }
        EXPECT_EQ(bytes[0], eight.audio.size());
        EXPECT_EQ(bytes[1], sixteen.audio.size());
        ASSERT_TRUE(lastOfFirst && firstOfSecond);
        EXPECT_NEAR(static_cast<double>(firstOfSecond->timeUs),
                    static_cast<double>(lastOfFirst->timeUs + kAudioFrameUs), kAudioFrameUs);
    }
}

// Only the part of the headers decoders need: a group of VOP header in
// front of a VOP is no part of the codec data.
Bytes WithoutGroupOfVop(const Bytes& headers) {
    Bytes out;
    for (size_t i = 0; i < headers.size();) {
        if (i + 3 < headers.size() && headers[i] == 0 && headers[i + 1] == 0 &&
            headers[i + 2] == 1 && headers[i + 3] == 0xB3) {
            size_t next = i + 4;
            while (next + 3 < headers.size() &&
                   !(headers[next] == 0 && headers[next + 1] == 0 && headers[next + 2] == 1))
                ++next;
            i = next + 3 < headers.size() ? next : headers.size();
            continue;
        }
        out.push_back(headers[i++]);
    }
    return out;
}

// codec_data: from the visual object sequence header (where the framing
// keeps it: formats 1 and 5) or the video object header up to the first VOP.
TEST(DemuxerTiming, CodecDataIsTheHeadersInFrontOfTheFirstVop) {
    for (const char* sample : {"cif_bitexact.m4v", "cif_userdata.m4v", "xvid_cif_bf2.m4v"}) {
        const Bytes es = LoadSample(sample);
        const size_t firstVop = VopOffsets(es).front();
        const size_t firstFrame = CutAtVops(es).frames.front().offset;
        for (int format : {1, 3, 4, 5, 6}) {
            SCOPED_TRACE(std::string(sample) + ", format " + std::to_string(format));
            const Collected got = DemuxWhole(PackParts(format, {SamplePart(sample)}));
            ASSERT_FALSE(got.streams.empty());
            const auto video =
                std::find_if(got.streams.begin(), got.streams.end(),
                             [](const rec::StreamInfo& s) { return s.type == MediaType::kVideo; });
            ASSERT_NE(video, got.streams.end());
            const size_t from = format == 1 || format == 5 ? 0 : firstFrame;
            const Bytes expected = WithoutGroupOfVop(Bytes(
                es.begin() + static_cast<long>(from), es.begin() + static_cast<long>(firstVop)));
            EXPECT_EQ(video->video.codecData, expected);
        }
    }
}

}  // namespace

namespace {

// Format 3's time codes count the time of day: past midnight the clock goes
// on into the next day, without a gap.
TEST(DemuxerTiming, TimeCodesGoOnPastMidnight) {
    const VolSpec vol;
    std::vector<VopSpec> vops;
    for (uint32_t k = 0; k < 50; ++k) {
        VopSpec v{k % 25 == 0 ? kI : kP, 0, k % 25, true, {}};
        if (k % 25 == 0) v.gov = k == 0 ? 86399u : 0u;  // 23:59:59, then 00:00:00
        vops.push_back(v);
    }
    Part part;
    part.es = Stream(vol, vops);
    rec::Options options;
    options.startUtcUs = kJune2021 * kSecondUs;
    const Collected got = DemuxWhole(PackParts(3, {part}), options);
    const auto video = Video(got);
    ASSERT_EQ(video.size(), 50u);
    const int64_t day = (kJune2021 - 12 * 3600) * kSecondUs;  // 2021-06-01T00:00:00Z
    EXPECT_EQ(video[0].packet.utcUs, day + 86399 * kSecondUs);
    EXPECT_EQ(video[25].packet.utcUs, day + 86400 * kSecondUs);
    EXPECT_EQ(video[49].packet.timeUs, 49 * 40000);
    EXPECT_EQ(got.segments.size(), 1u);
}

}  // namespace
