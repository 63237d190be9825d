// The remux library as a front end sees it (files written whole or not at
// all), and its own rules that ffprobe cannot show one by one: which bytes
// at a packet's end belong to the next key frame, and where the clock
// track's cues begin and end.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "audio_track.h"
#include "av_output.h"
#include "clock_track.h"
#include "time_text.h"
#include "zrsp/mpeg4_headers.h"
#include "zrsp/remux.h"

namespace zrsp::remux {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Code(uint8_t code, size_t body = 3) {
    std::vector<uint8_t> out = {0, 0, 1, code};
    out.resize(4 + body, 0x5A);
    return out;
}

struct TrailingCase {
    const char* what;
    std::vector<uint8_t> packet;
    size_t expected;  // offset, or SIZE_MAX for "none" (the packet's size)
};

TEST(TrailingHeaders, FindsOnlyTheHeadersOfTheNextKeyFrame) {
    const auto vop = Code(0xB6, 20);
    const auto longVop = Code(0xB6, 3000);
    const std::vector<TrailingCase> cases = {
        {"a picture alone", vop, SIZE_MAX},
        {"sequence and visual object headers behind it", Bytes({vop, Code(0xB0, 1), Code(0xB5, 2)}),
         vop.size()},
        {"a visual object header alone", Bytes({vop, Code(0xB5, 2)}), vop.size()},
        {"a video object start code", Bytes({vop, Code(0x00, 0), Code(0x20, 10)}), vop.size()},
        {"a key frame's own headers in front", Bytes({Code(0x00, 0), Code(0x20, 10), vop}),
         SIZE_MAX},
        {"user data behind the picture is its own", Bytes({vop, Code(0xB2, 8)}), SIZE_MAX},
        {"a second picture after the headers", Bytes({vop, Code(0xB0, 1), vop}), SIZE_MAX},
        {"behind a picture longer than the window", Bytes({longVop, Code(0xB0, 1), Code(0xB5, 2)}),
         longVop.size()},
        {"three bytes", {0, 0, 1}, SIZE_MAX},
    };
    for (const TrailingCase& c : cases) {
        const size_t want = c.expected == SIZE_MAX ? c.packet.size() : c.expected;
        EXPECT_EQ(zrsp::recording::TrailingHeadersAt(c.packet.data(), c.packet.size()), want)
            << c.what;
    }
}

struct Cue {
    std::string text;
    int64_t startMs, durationMs;
    bool operator==(const Cue& o) const {
        return text == o.text && startMs == o.startMs && durationMs == o.durationMs;
    }
};

std::ostream& operator<<(std::ostream& os, const Cue& c) {
    return os << c.text << " @" << c.startMs << "+" << c.durationMs;
}

constexpr int64_t kEight = 1709280000LL * 1000000;  // 2024-03-01T08:00:00Z

std::vector<Cue> Cues(const std::vector<std::tuple<int64_t, int64_t, bool>>& frames,
                      bool withDate = false) {
    std::vector<Cue> cues;
    ClockTrack clock(withDate, [&](const std::string& text, int64_t start, int64_t duration) {
        cues.push_back({text, start / 1000, duration / 1000});
    });
    for (const auto& [timeUs, utcUs, jump] : frames) clock.Frame(timeUs, 40000, utcUs, jump);
    clock.Finish();
    return cues;
}

TEST(ClockTrack, OneCueASecondFromWhereTheClockEntersIt) {
    std::vector<std::tuple<int64_t, int64_t, bool>> frames;
    for (int k = 0; k < 50; ++k) frames.emplace_back(k * 40000, kEight + 500000 + k * 40000, false);
    const std::vector<Cue> want = {
        {"08:00:00", 0, 500}, {"08:00:01", 500, 1000}, {"08:00:02", 1500, 500}};
    EXPECT_EQ(Cues(frames), want);
    EXPECT_EQ(Cues({{0, kEight, false}}, true), (std::vector<Cue>{{"2024-03-01 08:00:00", 0, 40}}));
}

TEST(ClockTrack, AGapEndsTheCueAtTheLastFrame) {
    // Two frames, then an hour later two more; with the gap closed, the
    // timeline goes on at 80 ms.
    for (int64_t resumeUs : {int64_t{3600000000}, int64_t{80000}}) {
        const std::vector<Cue> cues = Cues({{0, kEight, false},
                                            {40000, kEight + 40000, false},
                                            {resumeUs, kEight + 3600000000LL, true},
                                            {resumeUs + 40000, kEight + 3600040000LL, false}});
        const std::vector<Cue> want = {{"08:00:00", 0, 80}, {"09:00:00", resumeUs / 1000, 80}};
        EXPECT_EQ(cues, want) << resumeUs;
    }
}

TEST(ClockTrack, BFramesShownEarlierDoNotSplitACue) {
    // Decode order I0 P3 B1 B2 P6 B4 B5 across a second's boundary at 100 ms.
    const int64_t base = kEight + 900000;
    std::vector<std::tuple<int64_t, int64_t, bool>> frames;
    for (int slot : {0, 3, 1, 2, 6, 4, 5})
        frames.emplace_back(slot * 40000, base + slot * 40000, false);
    const std::vector<Cue> want = {{"08:00:00", 0, 100}, {"08:00:01", 100, 180}};
    EXPECT_EQ(Cues(frames), want);
}

// The calendar is computed without the C library, so that Windows, whose
// gmtime refuses times before 1970, writes the same text; glibc's gmtime_r
// is the reference here, across leap days, century rules and negative times.
TEST(TimeText, CalendarAsTheCLibraryHasIt) {
    const int64_t seconds[] = {0,           -1,          59,           86399,        86400,
                               951782400,   951868799,   951868800,    4107542399,   4107542400,
                               -2203891200, -2203977600, -62135596800, 253402300799, 1709280000,
                               2147483647,  2147483648,  -2147483649,  -86401,       1234567890};
    for (const int64_t s : seconds) {
        const std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr) << s;
        char want[64];
        std::snprintf(want, sizeof want, "%04d-%02d-%02dT%02d:%02d:%02d.250000Z", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        EXPECT_EQ(IsoUtc(s * 1000000 + 250000, true), want) << s;
        EXPECT_EQ(ClockText(s * 1000000 + 250000, true),
                  std::string(want).substr(0, 19).replace(10, 1, " "))
            << s;
        EXPECT_EQ(ClockText(s * 1000000 + 250000, false), std::string(want).substr(11, 8)) << s;
    }
    // A time a quarter second before a second belongs to that earlier second.
    EXPECT_EQ(IsoUtc(-250000, true), "1969-12-31T23:59:59.750000Z");
    EXPECT_EQ(IsoUtc(951868800000000, false), "2000-03-01T00:00:00Z");
}

class RemuxFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/zrsp-remux-lib-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        for (const std::string& name : Files()) std::remove((dir_ + "/" + name).c_str());
        ::rmdir(dir_.c_str());
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    std::string dir_;
};

std::string Head(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

TEST_F(RemuxFileTest, WritesTheFileWholeAndNothingOnFailure) {
    const std::string sample = std::string(ZRSP_SAMPLES_DIR) + "/format5_cif_bf2_mulaw.bin";
    RemuxOptions options;
    options.container = Container::kMp4;
    uint64_t lastProgress = 0;
    options.progress = [&](const RemuxProgress& p) { lastProgress = p.bytesRead; };
    const RemuxResult result = RemuxFile(sample, dir_ + "/out.mp4", options);
    EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});
    EXPECT_EQ(Head(dir_ + "/out.mp4", 8).substr(4), "ftyp");
    ASSERT_TRUE(result.creationUtcUs.has_value());
    EXPECT_EQ(*result.creationUtcUs, 1709281800LL * 1000000);  // 2024-03-01T08:30:00Z
    EXPECT_GT(lastProgress, 0u);

    const RemuxOptions defaults;
    // Not a recording: an error of its kind, and no file.
    const std::string junk = dir_ + "/junk.bin";
    std::ofstream(junk) << std::string(8192, 'x');
    try {
        RemuxFile(junk, dir_ + "/junk.mkv", defaults);
        ADD_FAILURE() << "no error for a file without a recording";
    } catch (const zrsp::recording::Error& e) {
        EXPECT_EQ(e.kind(), zrsp::recording::ErrorKind::kFormat) << e.what();
    }
    std::remove(junk.c_str());
    EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});

    // The input as the output: refused before anything is written.
    try {
        RemuxFile(dir_ + "/out.mp4", dir_ + "/out.mp4", defaults);
        ADD_FAILURE() << "the input was taken as the output";
    } catch (const zrsp::recording::Error& e) {
        EXPECT_EQ(e.kind(), zrsp::recording::ErrorKind::kUsage) << e.what();
    }
    EXPECT_EQ(Head(dir_ + "/out.mp4", 8).substr(4), "ftyp");
}

// Bytes kept in memory; the output cannot seek, so MOV is fragmented.
class MemorySink : public OutputSink {
public:
    void Write(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
    std::vector<uint8_t> bytes;
};

// Audio packets whose times overlap or leave gaps of 0, 1, 2 and N samples:
// where the container places audio by its sample count (MOV), a gap is
// filled with silence and an overlap cut off, so that every later sample
// still plays at its time; Matroska keeps each packet's time and fills
// nothing. The counts say where every sample went.
TEST(AudioTrack, OverlapsAreCutAndGapsFilledSampleBySample) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, uint64_t>> packets;  // pts, samples
        uint64_t written, silence, trimmed;                 // MOV
    } cases[] = {
        {"contiguous", {{0, 100}, {100, 100}, {200, 100}}, 300, 0, 0},
        {"a gap of 1", {{0, 100}, {101, 100}}, 201, 1, 0},
        {"a gap of 2", {{0, 100}, {102, 100}}, 202, 2, 0},
        {"a gap of 1000", {{0, 100}, {1100, 100}}, 1200, 1000, 0},
        {"an overlap of 1", {{0, 100}, {99, 100}}, 199, 0, 1},
        {"an overlap of 2", {{0, 100}, {98, 100}}, 198, 0, 2},
        {"an overlap of 60", {{0, 100}, {40, 100}}, 140, 0, 60},
        {"a packet inside the one before", {{0, 100}, {10, 50}, {100, 100}}, 200, 0, 50},
        {"silence in front of the first", {{5, 100}}, 105, 5, 0},
        {"a gap, then an overlap", {{0, 100}, {103, 100}, {200, 100}}, 300, 3, 3},
    };
    const std::vector<uint8_t> samples(200, 0x7E);
    zrsp::recording::AudioStreamInfo info;
    info.codec = zrsp::recording::AudioCodec::kPcmMulaw;
    info.sampleRate = 8000;
    info.channels = 1;
    info.bitsPerSample = 8;
    for (const Case& c : cases) {
        for (Container container : {Container::kMov, Container::kMatroska}) {
            SCOPED_TRACE(std::string(c.name) + ", " + ContainerName(container));
            const bool fill = container != Container::kMatroska;
            MemorySink sink;
            AvOutput output(container, sink);
            const int track = output.AddPcmAudio(info.codec, info.sampleRate, info.channels);
            output.WriteHeader(std::nullopt);
            TrackSummary summary;
            AudioTrack audio(output, track, info, fill, nullptr, &summary);
            uint64_t given = 0;
            for (const auto& [pts, n] : c.packets) {
                zrsp::recording::Packet p;
                p.type = zrsp::recording::MediaType::kAudio;
                p.data = samples.data();
                p.size = n;
                p.samples = static_cast<uint32_t>(n);
                p.pts = pts;
                audio.Add(p, pts, UINT64_MAX);
                given += n;
            }
            audio.Finish();
            output.Finish();
            EXPECT_FALSE(sink.bytes.empty());
            EXPECT_EQ(summary.trimmedSamples, c.trimmed);
            if (fill) {
                EXPECT_EQ(summary.silenceSamples, c.silence);
                EXPECT_EQ(summary.samples, c.written);
            } else {
                EXPECT_EQ(summary.silenceSamples, 0u);
                EXPECT_EQ(summary.samples, given - c.trimmed);
            }
        }
    }
}

}  // namespace
}  // namespace zrsp::remux
