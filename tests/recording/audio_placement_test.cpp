// Where a run of audio can lie among the video packets: the earliest it may
// end, and how far audio ran ahead of the video packet behind it.
#include "audio_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zrsp::recording {
namespace {

constexpr int64_t kIntervalUs = 40;

enum class Op {
    kVideo,    // a video packet shown by `us`: `ahead` is what it tells
    kAudio,    // an audio frame
    kTimed,    // an audio frame timed to start at `us`
    kForget,   // audio timed anew
    kStretch,  // the first video frame of a stretch
};

struct Step {
    Op op;
    int64_t us;
    std::optional<int64_t> ahead;     // kVideo
    std::optional<int64_t> earliest;  // after the step
};

TEST(AudioPlacement, ARunLiesBehindTheVideoInFrontOfTheRunBefore) {
    const std::vector<Step> steps = {
        {Op::kVideo, 0, std::nullopt, std::nullopt},
        {Op::kVideo, 40, std::nullopt, std::nullopt},
        // The first run: nothing in front of the run before it.
        {Op::kAudio, 0, std::nullopt, std::nullopt},
        {Op::kTimed, 10, std::nullopt, std::nullopt},
        {Op::kVideo, 80, 0, std::nullopt},  // audio before it started no later
        {Op::kVideo, 120, std::nullopt, std::nullopt},
        // The second: no earlier than the first video packet in front of the
        // first run.
        {Op::kAudio, 0, std::nullopt, 0},
        {Op::kAudio, 0, std::nullopt, 0},  // the same run
        {Op::kTimed, 250, std::nullopt, 0},
        // It started 50 after this packet's frame interval.
        {Op::kVideo, 160, 50, 0},
        {Op::kAudio, 0, std::nullopt, 80},
        // Timed anew: its place says nothing more, until the next run.
        {Op::kForget, 0, std::nullopt, std::nullopt},
        {Op::kAudio, 0, std::nullopt, std::nullopt},
        {Op::kVideo, 200, std::nullopt, std::nullopt},
        {Op::kAudio, 0, std::nullopt, 160},
        // A new stretch: what lay before it bounds nothing.
        {Op::kTimed, 500, std::nullopt, 160},
        {Op::kStretch, 0, std::nullopt, std::nullopt},
        {Op::kVideo, 400, std::nullopt, std::nullopt},
        {Op::kAudio, 0, std::nullopt, std::nullopt},
        {Op::kVideo, 440, std::nullopt, std::nullopt},
        {Op::kAudio, 0, std::nullopt, 400},
    };
    AudioPlacement placement;
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const Step& s = steps[k];
        switch (s.op) {
        case Op::kVideo: EXPECT_EQ(placement.Video(s.us, kIntervalUs), s.ahead); break;
        case Op::kAudio: placement.Audio(); break;
        case Op::kTimed: placement.Timed(s.us); break;
        case Op::kForget: placement.Forget(); break;
        case Op::kStretch: placement.StartStretch(); break;
        }
        EXPECT_EQ(placement.earliestEndUs(), s.earliest);
    }
}

}  // namespace
}  // namespace zrsp::recording
