// The VOP clock of one stream: its time base and frame interval from the
// layer header (or the library's stated rate), each frame's time as a
// decoder computes it, and the interval measured from the times seen.
#include "video_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zrsp::recording {
namespace {

LayerHeader Layer(uint32_t resolution, bool fixedRate = false, uint32_t increment = 0) {
    LayerHeader l;
    l.timeIncrementResolution = resolution;
    l.fixedVopRate = fixedRate;
    l.fixedVopTimeIncrement = increment;
    return l;
}

VopHeader Vop(uint32_t type, uint32_t modulo, uint32_t increment, bool coded = true) {
    VopHeader v;
    v.codingType = type;
    v.moduloTimeBase = modulo;
    v.timeIncrement = increment;
    v.coded = coded;
    return v;
}

GroupOfVop Gov(uint32_t hours, uint32_t minutes, uint32_t seconds) {
    GroupOfVop g;
    g.hours = hours;
    g.minutes = minutes;
    g.seconds = seconds;
    return g;
}

TEST(VideoClock, TimeBaseAndIntervalOfANewStream) {
    struct Case {
        const char* what;
        std::optional<LayerHeader> layer;
        int32_t statedRate;
        int64_t resolution, interval;
        bool known;
    };
    const Case cases[] = {
        {"no layer: the stated rate", std::nullopt, 30, 30, 1, true},
        {"no layer: highest stated rate taken", std::nullopt, 120, 120, 1, true},
        {"no layer: a stated rate beyond 120 is 25", std::nullopt, 121, 25, 1, true},
        {"no layer, no rate", std::nullopt, 0, 25, 1, true},
        {"fixed rate", Layer(30000, true, 1001), 25, 30000, 1001, true},
        {"fixed rate of no increment is none", Layer(25, true, 0), 0, 25, 1, false},
        {"coarse time base: whole frames", Layer(30), 12, 30, 1, false},
        {"fine time base: the stated rate", Layer(90000), 30, 90000, 3000, false},
        {"fine time base, no rate: 25", Layer(90000), 0, 90000, 3600, false},
        {"fine time base, a rate beyond 120: 25", Layer(90000), 200, 90000, 3600, false},
        {"never below a tick", Layer(130), 120, 130, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoClock clock(c.layer, c.statedRate);
        EXPECT_EQ(clock.resolution(), c.resolution);
        EXPECT_EQ(clock.interval(), c.interval);
        EXPECT_EQ(clock.intervalKnown(), c.known);
        EXPECT_EQ(clock.layer().has_value(), c.layer.has_value());
    }
}

struct Frame {
    std::optional<GroupOfVop> gov;
    std::optional<VopHeader> vop;
    uint64_t lostBefore;  // frames the library lost in front of it
    int64_t ticks;
};

void Expect(VideoClock clock, const std::vector<Frame>& frames) {
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Frame& f = frames[k];
        clock.Skip(f.lostBefore);
        const int64_t ticks = clock.TimeOf(f.gov, f.vop);
        EXPECT_EQ(ticks, f.ticks);
        clock.Count(ticks, f.vop.has_value());
    }
}

TEST(VideoClock, TimesAsADecoderComputesThem) {
    // 30000 ticks a second, a frame each 1001: references add their
    // modulo_time_base to the running seconds, B-VOPs count from the
    // seconds of the reference before the last, a group of VOP header sets
    // the seconds, and a frame without a VOP header follows the one before.
    Expect(VideoClock(Layer(30000, true, 1001), 0),
           {
               {Gov(0, 0, 10), Vop(kIVop, 0, 0), 0, 300000},
               {std::nullopt, Vop(kPVop, 0, 3003), 0, 303003},
               {std::nullopt, Vop(kBVop, 0, 1001), 0, 301001},
               {std::nullopt, Vop(kPVop, 1, 0), 0, 330000},
               {std::nullopt, Vop(kBVop, 0, 27027), 0, 327027},
               {std::nullopt, std::nullopt, 0, 328028},
               // Lost frames leave no slot: the VOP times tell where frames lie.
               {std::nullopt, std::nullopt, 3, 329029},
               {Gov(0, 1, 0), Vop(kSVop, 0, 0), 0, 1800000},
               {std::nullopt, Vop(kBVop, 0, 500), 0, 1800500},
           });
}

TEST(VideoClock, WithoutALayerHeaderFramesAreCounted) {
    // Lost and damaged frames keep their slots; the headers say nothing.
    Expect(VideoClock(std::nullopt, 25), {
                                             {std::nullopt, std::nullopt, 0, 0},
                                             {Gov(1, 0, 0), std::nullopt, 0, 1},
                                             {std::nullopt, std::nullopt, 2, 4},
                                             {std::nullopt, std::nullopt, 0, 5},
                                             {std::nullopt, std::nullopt, 1, 7},
                                         });
}

TEST(VideoClock, TheIntervalIsTheSmallestStepOnceThereAreThreeTimes) {
    struct Step {
        int64_t ticks;
        bool measured;  // a coded VOP's own time
        int64_t interval;
        bool known, changed;
    };
    struct Case {
        const char* what;
        LayerHeader layer;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"I P B B P B B at 30 frames a second",
         Layer(90000),
         {
             {0, true, 3600, false, false},
             // The first step spans the B-frames to come: not the rate.
             {9000, true, 3600, false, false},
             {3000, true, 3000, true, true},
             {6000, true, 3000, true, false},
             {18000, true, 3000, true, false},
             // A placeholder's time says nothing of the rate.
             {3001, false, 3000, true, false},
             // A smaller step to any of the last four times counts.
             {16500, true, 1500, true, true},
         }},
        {"a step of 0 is no step",
         Layer(1000),
         {
             {0, true, 40, false, false},
             {0, true, 40, false, false},
             {0, true, 40, false, false},
             {80, true, 80, true, true},
             {120, true, 40, true, true},
         }},
        {"a fixed rate stays",
         Layer(30000, true, 1001),
         {
             {0, true, 1001, true, false},
             {3003, true, 1001, true, false},
             {1, true, 1001, true, false},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoClock clock(c.layer, 25);
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE("time " + std::to_string(k));
            const Step& s = c.steps[k];
            EXPECT_EQ(clock.Count(s.ticks, s.measured), s.changed);
            EXPECT_EQ(clock.interval(), s.interval);
            EXPECT_EQ(clock.intervalKnown(), s.known);
        }
    }
}

TEST(VideoClock, ConversionsUseTheStreamsTimeBase) {
    const VideoClock clock(Layer(30000, true, 1001), 0);
    EXPECT_EQ(clock.TicksToUs(1001), 33367);
    EXPECT_EQ(clock.UsToTicks(1000000), 30000);
    EXPECT_EQ(clock.WithinSecond(61001), 1001);
    EXPECT_EQ(clock.WithinSecond(-1), 29999);  // before the epoch: still within its second
}

}  // namespace
}  // namespace zrsp::recording
