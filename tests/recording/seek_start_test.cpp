// Whether a key frame is a place to start playing from, with the audio held
// back at that point.
#include "seek_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zrsp::recording {
namespace {

// With nothing held, a known restart gives kClean wherever it lies. Held audio allows at best
// kReplay, and then only with the restart in front of the key frame and every held piece fit to be
// read again; a single unfit piece gives kNone.
TEST(SeekStart, HeldAudioDecides) {
    // The offset check is strict: audio at 2000 can be replayed, at 999 or at 1000 itself it
    // cannot.
    constexpr uint64_t kRestart = 1000;
    // The replayable state; the refused single-piece cases below with a restart in front differ
    // from it in offset alone.
    const HeldAudioState waiting{2000, false, false};  // behind the restart, waiting for its time
    struct Case {
        const char* what;
        std::optional<uint64_t> restart;
        bool restartsBefore;
        std::vector<HeldAudioState> held;
        SeekStart start;
    };
    // The two mixed lists put the unfit piece last, then first, so looking at one end only would
    // fail.
    const Case cases[] = {
        {"nothing held", kRestart, false, {}, SeekStart::kClean},
        {"nothing held, a restart in front", kRestart, true, {}, SeekStart::kClean},
        {"no place to restart", std::nullopt, true, {}, SeekStart::kNone},
        {"held, and the restart at the frame", kRestart, false, {waiting}, SeekStart::kNone},
        {"held behind a restart in front", kRestart, true, {waiting, waiting}, SeekStart::kReplay},
        {"held at the restart itself",
         kRestart,
         true,
         {{kRestart, false, false}},
         SeekStart::kNone},
        {"held in front of the restart", kRestart, true, {{999, false, false}}, SeekStart::kNone},
        {"held where the input does not tell",
         kRestart,
         true,
         {{std::nullopt, false, false}},
         SeekStart::kNone},
        {"timed already", kRestart, true, {waiting, {2000, true, false}}, SeekStart::kNone},
        {"its codec not yet told",
         kRestart,
         true,
         {{2000, false, true}, waiting},
         SeekStart::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlanSeekStart(c.restart, c.restartsBefore, c.held), c.start);
    }
}

}  // namespace
}  // namespace zrsp::recording
