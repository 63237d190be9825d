// A Recording over its byte sources: the same packets as the push side,
// from a path, a file descriptor or callbacks; a scan that tells streams,
// segments and duration up front; seeking to key frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "recording_streams.h"

namespace {

using namespace zrsp_test;
using rec::MediaType;

constexpr int64_t kJune2021 = 1622548800;

// The packets stream by stream, each in its order: a read after a scan knows
// every codec at once, so 8-bit audio waits for no decision and may come
// earlier among the video.
Collected InStreamOrder(const Collected& c) {
    Collected sorted = c;
    std::vector<size_t> order(c.packets.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return c.packets[a].stream < c.packets[b].stream; });
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.packets[k] = c.packets[order[k]];
        sorted.data[k] = c.data[order[k]];
    }
    return sorted;
}

void ExpectSamePackets(const Collected& got, const Collected& expected, size_t from = 0) {
    ASSERT_EQ(got.packets.size(), expected.packets.size() - from);
    for (size_t k = 0; k < got.packets.size(); ++k) {
        const rec::Packet& a = got.packets[k];
        const rec::Packet& b = expected.packets[from + k];
        EXPECT_EQ(a.stream, b.stream) << k;
        EXPECT_EQ(a.pts, b.pts) << k;
        EXPECT_EQ(a.dts, b.dts) << k;
        EXPECT_EQ(a.utcUs, b.utcUs) << k;
        EXPECT_EQ(a.offset, b.offset) << k;
        EXPECT_EQ(a.flags, b.flags) << k;
        EXPECT_EQ(got.data[k], expected.data[from + k]) << k;
    }
}

// Where the first start code 00 00 01 xx with xx in [lo, hi] begins, or the
// size.
size_t StartCodeAt(const Bytes& b, uint8_t lo, uint8_t hi) {
    for (size_t k = 0; k + 3 < b.size(); ++k)
        if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1 && b[k + 3] >= lo && b[k + 3] <= hi)
            return k;
    return b.size();
}

// Reads from memory through callbacks, in pieces of odd sizes.
std::unique_ptr<rec::ByteSource> MemorySource(const Bytes& bytes, bool seekable,
                                              size_t piece = 3001) {
    auto at = std::make_shared<size_t>(0);
    rec::SourceCallbacks callbacks;
    callbacks.read = [&bytes, at, piece](uint8_t* buffer, size_t size) {
        const size_t n = std::min({size, piece, bytes.size() - *at});
        std::memcpy(buffer, bytes.data() + *at, n);
        *at += n;
        return n;
    };
    if (seekable) {
        callbacks.seek = [&bytes, at](uint64_t offset) {
            *at = static_cast<size_t>(std::min<uint64_t>(offset, bytes.size()));
        };
        callbacks.size = [&bytes]() -> std::optional<uint64_t> { return bytes.size(); };
    }
    return rec::CallbackSource(std::move(callbacks), "memory");
}

TEST(Recording, EverySourceGivesTheDemuxersPackets) {
    for (int format : {1, 4, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Bytes bytes = PackSample(format, "d1_bitexact.m4v").bytes;
        const Collected expected = DemuxWhole(bytes);
        const std::string path = TempFile("source" + std::to_string(format) + ".bin", bytes);

        std::vector<uint64_t> progress;
        std::optional<uint64_t> total;
        rec::RecordingOptions options;
        options.progress = [&](uint64_t read, std::optional<uint64_t> size) {
            progress.push_back(read);
            total = size;
        };
        ExpectSamePackets(ReadRecording(rec::Recording::Open(path, options)), expected);
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), bytes.size());
        EXPECT_EQ(total, bytes.size());

        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ExpectSamePackets(ReadRecording(std::make_unique<rec::Recording>(
                              rec::FileDescriptorSource(fd, "fd", true))),
                          expected);
        ExpectSamePackets(
            ReadRecording(std::make_unique<rec::Recording>(MemorySource(bytes, false))), expected);
    }
}

// --skip: the recording begins further in; offsets stay the input's.
TEST(Recording, StartsAtAnOffset) {
    const Bytes stream = PackSample(4, "d1_bitexact.m4v").bytes;
    Bytes junk = Filler(5000);
    AppendBytes(&junk, stream);
    rec::RecordingOptions options;
    options.skip = 5000;
    const Collected got =
        ReadRecording(std::make_unique<rec::Recording>(MemorySource(junk, false), options));
    const Collected plain = DemuxWhole(stream);
    ASSERT_EQ(got.packets.size(), plain.packets.size());
    for (size_t k = 0; k < got.packets.size(); ++k) {
        EXPECT_EQ(got.packets[k].pts, plain.packets[k].pts);
        ASSERT_TRUE(got.packets[k].offset && plain.packets[k].offset);
        EXPECT_EQ(*got.packets[k].offset, *plain.packets[k].offset + 5000);
    }
    EXPECT_EQ(got.stats.skippedBytes, 5000u);
    EXPECT_EQ(got.stats.bytesRead, junk.size());
}

// A catalogue notes each key frame's restart point during its one read; a
// read started there must hand out that key frame first, whatever the
// framing (format 5 restarts at the block its first byte lies in).
TEST(Recording, AKeyFramesRestartPointHandsItOutFirst) {
    for (int format : {1, 3, 4, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Bytes bytes = PackSample(format, "cif_bitexact.m4v").bytes;
        const Collected whole = DemuxWhole(bytes);
        size_t keys = 0;
        for (size_t k = 0; k < whole.packets.size(); ++k) {
            const rec::Packet& key = whole.packets[k];
            if (key.type != MediaType::kVideo || !key.key()) continue;
            SCOPED_TRACE("key frame at " + std::to_string(key.offset.value_or(0)));
            ++keys;
            ASSERT_TRUE(key.offset && key.restartOffset);
            EXPECT_LE(*key.restartOffset, *key.offset);
            if (format != 5) {
                EXPECT_EQ(*key.restartOffset, *key.offset);
            }
            rec::RecordingOptions options;
            options.skip = *key.restartOffset;
            const Collected resumed = ReadRecording(
                std::make_unique<rec::Recording>(MemorySource(bytes, false), options));
            const auto first =
                std::find_if(resumed.packets.begin(), resumed.packets.end(),
                             [](const rec::Packet& p) { return p.type == MediaType::kVideo; });
            ASSERT_NE(first, resumed.packets.end());
            EXPECT_EQ(first->offset, key.offset);
            EXPECT_TRUE(first->key());
            // The same picture; a read from the start carries the stream's
            // first headers along in front of it, one from inside has none to.
            const Bytes& got = resumed.data[static_cast<size_t>(first - resumed.packets.begin())];
            const Bytes& want = whole.data[k];
            ASSERT_LE(got.size(), want.size());
            EXPECT_GT(got.size(), want.size() / 2);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.end() - got.size()));
        }
        EXPECT_GT(keys, 1u);
        for (const rec::Packet& p : whole.packets)
            if (!p.key()) {
                EXPECT_FALSE(p.restartOffset);
            }
    }
}

// After a scan every stream, segment and the duration are known before the
// first packet, and the packets are those of a plain read.
TEST(Recording, AScanTellsEverythingFirst) {
    PackSpec plan;
    plan.format = 5;
    Part first, second;
    first.es = second.es = LoadSample("d1_bitexact.m4v");
    first.audio = second.audio = Bytes(24000, 0xFF);
    first.startUtc = kJune2021;
    second.startUtc = kJune2021 + 3600;
    plan.parts = {first, second};
    const Bytes bytes = Pack(plan).bytes;
    const Collected plain = DemuxWhole(bytes);

    auto recording = std::make_unique<rec::Recording>(MemorySource(bytes, true));
    recording->Scan();
    EXPECT_EQ(recording->streams().size(), plain.streams.size());
    ASSERT_EQ(recording->segments().size(), 2u);
    EXPECT_EQ(recording->durationUs(), plain.segments.back().endUs);
    EXPECT_EQ(recording->originUtcUs(), kJune2021 * 1000000);
    EXPECT_EQ(recording->clockSource(), rec::ClockSource::kRecorder);
    // A wall-clock time inside a segment, and one in the pause.
    const rec::Segment& later = recording->segments()[1];
    ASSERT_TRUE(later.startUtcUs);
    EXPECT_EQ(recording->TimelineAt(*later.startUtcUs + 500000), later.startUs + 500000);
    EXPECT_EQ(recording->TimelineAt((kJune2021 + 1800) * int64_t{1000000}), later.startUs);
    EXPECT_EQ(recording->TimelineAt(kJune2021 * int64_t{1000000} - 1),
              recording->segments()[0].startUs);

    const Collected read = ReadRecording(std::move(recording));
    EXPECT_TRUE(read.announcedBeforeUse.empty());  // nothing left to announce
    ExpectSamePackets(InStreamOrder(read), InStreamOrder(plain));

    auto pipe = std::make_unique<rec::Recording>(MemorySource(bytes, false));
    try {
        pipe->Scan();
        ADD_FAILURE() << "a source that cannot seek was scanned";
    } catch (const rec::Error& e) {
        EXPECT_EQ(e.kind(), rec::ErrorKind::kInput);
    }
}

// A seek lands on the key frame at or before the time asked (the first one
// for a time before it), and what follows is what a plain read gives from
// there: the same video packets, the audio from the key frame's time on,
// the packet at that very time included (it lies in front of the key frame
// in the input).
// libxvid's headers, out of the splitter's reach, end the frame in front of
// the key frame; a key frame sought begins with its own headers all the same.
TEST(Recording, SeekingToKeyFrames) {
    for (const char* sample : {"d1_bitexact.m4v", "xvid_cif_bf2.m4v"})
        for (int format : {1, 3, 4, 5, 6}) {
            SCOPED_TRACE(std::string(sample) + ", format " + std::to_string(format));
            const Bytes bytes = PackSample(format, sample).bytes;
            const Collected plain = DemuxWhole(bytes);
            std::vector<int64_t> keyTimes;
            for (const rec::Packet& p : plain.packets)
                if (p.type == MediaType::kVideo && p.key()) keyTimes.push_back(p.timeUs);
            ASSERT_GE(keyTimes.size(), 4u);
            auto recording = std::make_unique<rec::Recording>(MemorySource(bytes, true));
            for (int64_t wanted : {int64_t{1300000}, int64_t{-5}, keyTimes[3] - 1, keyTimes[3],
                                   keyTimes[3] + 1, int64_t{2900000}, int64_t{60000000}}) {
                SCOPED_TRACE("seek to " + std::to_string(wanted));
                const auto at = std::upper_bound(keyTimes.begin(), keyTimes.end(), wanted);
                const int64_t expected = at == keyTimes.begin() ? keyTimes.front() : *(at - 1);
                EXPECT_EQ(recording->Seek(wanted), expected);
                rec::Packet p;
                std::vector<rec::Packet> video;
                std::vector<Bytes> videoData;
                // Audio by what a player takes of it: its time, flags and samples.
                using Sound = std::tuple<int64_t, std::optional<int64_t>, uint32_t, Bytes>;
                std::vector<Sound> audio, laterAudio;
                while (recording->NextPacket(&p)) {
                    if (p.type == MediaType::kVideo) {
                        video.push_back(p);
                        videoData.emplace_back(p.data, p.data + p.size);
                    } else {
                        audio.emplace_back(p.pts, p.utcUs, p.flags, Bytes(p.data, p.data + p.size));
                    }
                }
                size_t from = 0;
                while (plain.packets[from].type != MediaType::kVideo ||
                       plain.packets[from].timeUs != expected)
                    ++from;
                std::vector<size_t> plainVideo;
                for (size_t k = from; k < plain.packets.size(); ++k)
                    if (plain.packets[k].type == MediaType::kVideo) plainVideo.push_back(k);
                ASSERT_EQ(video.size(), plainVideo.size());
                for (size_t k = 0; k < video.size(); ++k) {
                    EXPECT_EQ(video[k].pts, plain.packets[plainVideo[k]].pts) << k;
                    if (k > 0) {
                        EXPECT_EQ(videoData[k], plain.data[plainVideo[k]]) << k;
                        continue;
                    }
                    // Read through, the key frame begins with the headers that
                    // ended the frame before it; read from the key frame on,
                    // there is no frame before, and it begins with its own.
                    const Bytes& whole = plain.data[plainVideo[k]];
                    ASSERT_LE(videoData[k].size(), whole.size());
                    const size_t moved = whole.size() - videoData[k].size();
                    EXPECT_TRUE(std::equal(videoData[k].begin(), videoData[k].end(),
                                           whole.begin() + static_cast<long>(moved)));
                    if (moved > 0) {
                        ASSERT_GE(moved, 4u);
                        EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 3), Bytes({0, 0, 1}));
                        EXPECT_TRUE(whole[3] == 0xB0 || whole[3] == 0xB5 || whole[3] <= 0x1F);
                    }
                    // A decoder given the packets from here on has what it needs.
                    const size_t layer = StartCodeAt(videoData[k], 0x20, 0x2F);
                    EXPECT_LT(layer, StartCodeAt(videoData[k], 0xB6, 0xB6))
                        << "the key frame sought lacks its video object layer header";
                }
                bool audioBefore = false, audioAt = false;
                for (size_t k = 0; k < plain.packets.size(); ++k) {
                    const rec::Packet& a = plain.packets[k];
                    if (a.type != MediaType::kAudio) continue;
                    audioBefore |= a.timeUs < expected;
                    audioAt |= a.timeUs == expected;
                    if (a.timeUs >= expected)
                        laterAudio.emplace_back(a.pts, a.utcUs, a.flags, plain.data[k]);
                }
                // The sample has sound on both sides of each key frame, and at
                // its time: the boundary is tried.
                if (expected > keyTimes.front()) {
                    EXPECT_TRUE(audioBefore);
                    EXPECT_TRUE(audioAt);
                }
                EXPECT_EQ(audio.size(), laterAudio.size());
                EXPECT_TRUE(audio == laterAudio);
            }
        }
}

// Seeking to each key frame's own time: the packets are those of a plain
// read from the key frame on, the audio of that time and later, wherever
// the recorder wrote it (in front of the key frame, or in front of the frame
// before it).
TEST(Recording, EveryKeyFrameSoughtGivesThePlainReadFromIt) {
    for (const char* sample : {"cif_bitexact.m4v", "d1_bitexact.m4v", "xvid_cif_bf2.m4v"}) {
        for (int format : {1, 3, 4, 5, 6}) {
            // The sound a frame ahead of its picture, as packed, and three
            // frames further ahead.
            for (double lead : {0.0, 0.12}) {
                SCOPED_TRACE(std::string(sample) + ", format " + std::to_string(format) +
                             ", audio ahead by " + std::to_string(lead) + " s");
                PackSpec plan;
                plan.format = format;
                plan.audioLead = lead;
                Part part;
                part.es = LoadSample(sample);
                part.audio = LoadSample("audio_sine440_mulaw.raw");
                plan.parts.push_back(std::move(part));
                const Bytes bytes = Pack(plan).bytes;
                const Collected plain = DemuxWhole(bytes);
                auto recording = std::make_unique<rec::Recording>(MemorySource(bytes, true));
                size_t sought = 0;
                for (const rec::Packet& key : plain.packets) {
                    if (key.type != MediaType::kVideo || !key.key()) continue;
                    if (recording->Seek(key.timeUs) != key.timeUs) continue;  // no place to start
                    ++sought;
                    SCOPED_TRACE("seek to " + std::to_string(key.timeUs));
                    // What a player takes of each packet; the key frame's
                    // headers moved from the frame before are another test's.
                    using Taken =
                        std::tuple<int, int64_t, int64_t, std::optional<int64_t>, uint32_t>;
                    std::vector<Taken> got, want;
                    std::vector<Bytes> gotAudio, wantAudio;
                    rec::Packet p;
                    while (recording->NextPacket(&p)) {
                        got.emplace_back(p.stream, p.pts, p.dts, p.utcUs, p.flags);
                        if (p.type == MediaType::kAudio)
                            gotAudio.emplace_back(p.data, p.data + p.size);
                    }
                    bool fromKey = false;
                    for (size_t k = 0; k < plain.packets.size(); ++k) {
                        const rec::Packet& q = plain.packets[k];
                        fromKey |= &q == &key;
                        const bool audio = q.type == MediaType::kAudio;
                        if (audio ? q.timeUs < key.timeUs : !fromKey) continue;
                        want.emplace_back(q.stream, q.pts, q.dts, q.utcUs, q.flags);
                        if (audio) wantAudio.push_back(plain.data[k]);
                    }
                    std::sort(got.begin(), got.end());
                    std::sort(want.begin(), want.end());
                    EXPECT_TRUE(got == want)
                        << got.size() << " packets, " << want.size() << " expected";
                    EXPECT_TRUE(gotAudio == wantAudio);
                }
                EXPECT_GE(sought, 3u);
            }
        }
    }
}

// Audio read behind the key frame sought may play before it (libxvid's
// packed B-frames put it there): it is left out like the audio in front.
TEST(Recording, NoAudioBeforeTheKeyFrameSought) {
    for (const char* video : {"d1_bitexact.m4v", "xvid_cif_bf2.m4v"}) {
        for (int format : {1, 3, 4, 5, 6}) {
            SCOPED_TRACE(std::string(video) + ", format " + std::to_string(format));
            const Bytes bytes = PackSample(format, video).bytes;
            const auto plainAudio = OfType(DemuxWhole(bytes), MediaType::kAudio);
            auto recording = std::make_unique<rec::Recording>(MemorySource(bytes, true));
            for (int64_t wanted :
                 {int64_t{960000}, int64_t{1300000}, int64_t{2900000}, int64_t{3300000}}) {
                SCOPED_TRACE("seek to " + std::to_string(wanted));
                const int64_t key = recording->Seek(wanted);
                std::vector<int64_t> audio;
                rec::Packet p;
                while (recording->NextPacket(&p)) {
                    if (p.type != MediaType::kAudio) continue;
                    EXPECT_GE(p.timeUs, key)
                        << "audio at pts " << p.pts << " plays before the key frame";
                    audio.push_back(p.pts);
                }
                // The audio of the recording from then on, to its end, none
                // lost and none twice.
                std::vector<int64_t> later;
                for (const rec::Packet& a : plainAudio)
                    if (a.timeUs >= key) later.push_back(a.pts);
                EXPECT_EQ(audio, later);
            }
        }
    }
}

}  // namespace
