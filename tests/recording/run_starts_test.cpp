// Which run of audio a seek to a key frame reads again from: the newest one
// before which all audio played ahead of the key frame, and where the
// library can hand it out again.
#include "run_starts.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zrsp::recording {
namespace {

struct RunSpec {
    uint64_t audioOffset;
    std::optional<int64_t> audioEndUs;
    std::optional<uint64_t> videoOffset, videoRestart;  // none: no video frame after it yet
};

TEST(RunStarts, TheNewestRunWhoseAudioBeforePlaysAhead) {
    struct Case {
        const char* what;
        std::vector<RunSpec> runs;  // oldest first; the state is the index
        int64_t keyUs;
        bool joinsBlocks;
        std::optional<int> chosen;
        uint64_t restart;
    };
    const Case cases[] = {
        {"no run", {}, 1000, false, std::nullopt, 0},
        {"the run in front of the key frame",
         {{100, 800, 200, 200}, {300, 1000, 400, 390}},
         1000,
         false,
         1,
         300},
        {"audio before the newest run plays at the key frame's time: the one before",
         {{100, 800, 200, 200}, {300, 1040, 400, 400}},
         1000,
         false,
         0,
         100},
        {"no audio before the run at all", {{100, std::nullopt, 200, 200}}, 0, false, 0, 100},
        {"every run too late", {{100, 1040, 200, 200}}, 1000, false, std::nullopt, 0},
        {"headers owed in front of the audio: the restart goes back to them",
         {{300, 1000, 400, 250}},
         1000,
         false,
         0,
         250},
        {"a run whose video frame is to come",
         {{100, 800, 200, 200}, {300, 900, {}, {}}},
         1000,
         false,
         0,
         100},
        {"a video frame without an offset",
         {{100, 800, 200, 200}, {300, 900, {}, 300}},
         1000,
         false,
         0,
         100},
        {"blocks: restarted at the video's block, the audio behind it",
         {{500, 1000, 450, 400}},
         1000,
         true,
         0,
         400},
        {"blocks: audio in front of the video's block cannot come again",
         {{600, 800, 700, 560}, {350, 1000, 450, 400}},
         1000,
         true,
         0,
         560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunStarts<int> runs(8);
        for (size_t k = 0; k < c.runs.size(); ++k) {
            const RunSpec& r = c.runs[k];
            runs.Begin(r.audioOffset, r.audioEndUs) = static_cast<int>(k);
            if (r.videoRestart) runs.Video(r.videoOffset, r.videoRestart);
        }
        uint64_t restart = 0;
        const RunStarts<int>::Run* run = runs.For(c.keyUs, c.joinsBlocks, &restart);
        ASSERT_EQ(run != nullptr, c.chosen.has_value());
        if (!run) continue;
        EXPECT_EQ(run->state, *c.chosen);
        EXPECT_EQ(restart, c.restart);
    }
}

// A video frame belongs to the newest run only, and only the first one
// after it; the oldest runs give way to new ones.
TEST(RunStarts, KeepsTheLatestRunsAndTheirFirstVideoFrame) {
    RunStarts<int> runs(2);
    runs.Begin(100, 0) = 0;
    runs.Video(150, 150);
    EXPECT_FALSE(runs.videoPending());
    runs.Begin(200, 0) = 1;
    EXPECT_TRUE(runs.videoPending());
    runs.Video(250, 250);
    runs.Video(260, 260);       // a later frame changes nothing
    runs.Begin(300, 2000) = 2;  // too late for the key frame below
    runs.Video(350, 350);
    uint64_t restart = 0;
    const RunStarts<int>::Run* run = runs.For(1000, false, &restart);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->state, 1);
    EXPECT_EQ(run->videoOffset, 250u);
    runs.Begin(400, 2000) = 3;
    runs.Video(450, 450);
    EXPECT_EQ(runs.For(1000, false, &restart), nullptr) << "run 1 should have given way";
}

}  // namespace
}  // namespace zrsp::recording
