/*
 * Checks the decoding of MPEG-4 layer, group of VOP and VOP headers, and the clock and frame rate
 * estimate built on them, against headers written with known values and against encoded samples
 * with ffprobe's results beside them. The layer header comes first wherever VOPs are read, since
 * its resolution sets how wide each VOP's time increment is. A group of VOP header goes to the
 * clock before the VOP behind it is timed. The clock carries seconds from one VOP to the next, so
 * VOPs must reach it in decode order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "mpeg4_frames.h"
#include "mpeg4_writer.h"
#include "stream_builder.h"
#include "zrsp/mpeg4_headers.h"

namespace {

using namespace zrsp_test;
namespace rec = zrsp::recording;

// ffprobe's view of a sample, as stored beside it: the decoded pictures'
// types in display order.
std::string PictTypes(const std::string& sample) {
    // A file that cannot be opened reads as an empty string, so the key is not found and the
    // result is "", which then fails the caller's comparison with the types it decoded.
    std::ifstream in(SamplePath(sample + ".ffprobe.json"));
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The match is literal: the JSON must have no space around the colon.
    const std::string key = "\"pict_types\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "";
    return json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
}

TEST(LayerHeader, TheSamplesAsTheirEncodersWroteThem) {
    struct Case {
        const char* sample;
        uint32_t width, height, resolution;
        bool fixed;
        uint32_t objectType;
        bool reorders;
    } cases[] = {
        {"cif_bitexact.m4v", 352, 288, 25, false, 1, false},
        {"d1_bitexact.m4v", 704, 576, 25, false, 1, false},
        {"cif_bf2_userdata.m4v", 352, 288, 25, false, 17, true},
        {"xvid_cif_bf2.m4v", 352, 288, 25, true, 17, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const Bytes es = LoadSample(c.sample);
        const auto layer = rec::FindLayerHeader(es.data(), es.size());
        // ASSERT rather than EXPECT, because the lines below dereference the optional. It ends the
        // whole test, so the samples after a failing one are not tried.
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->width, c.width);
        EXPECT_EQ(layer->height, c.height);
        EXPECT_EQ(layer->timeIncrementResolution, c.resolution);
        EXPECT_EQ(layer->fixedVopRate, c.fixed);
        EXPECT_EQ(layer->videoObjectType, c.objectType);
        EXPECT_EQ(layer->MayReorder(), c.reorders);
        EXPECT_EQ(layer->parWidth, 1u);
        EXPECT_EQ(layer->parHeight, 1u);
    }
}

TEST(LayerHeader, WrittenAndReadBackForEveryIncrementWidth) {
    // The values sit around changes in the width of the increment field: 1 and 2 need 1 bit, 3
    // needs 2, 25 needs 5, 30000 needs 15 and 65535 needs 16. A width wrong by one bit would shift
    // the picture size that follows a fixed increment.
    for (uint32_t resolution : {1u, 2u, 3u, 25u, 30000u, 65535u}) {
        for (bool fixed : {false, true}) {
            SCOPED_TRACE(std::to_string(resolution) + (fixed ? " fixed" : ""));
            VolSpec plan;
            plan.resolution = resolution;
            plan.fixedRate = fixed;
            // The largest increment below the resolution, to fill the field: 24 for 25, or 11000
            // in binary. A resolution of 1 would give 0 this way, so it takes 1 instead.
            plan.fixedIncrement = resolution > 1 ? resolution - 1 : 1;
            plan.width = 1920;
            plan.height = 1080;
            const Bytes vol = VideoObjectLayer(plan);
            const auto layer = rec::DecodeLayerHeader(vol.data(), vol.size());
            ASSERT_TRUE(layer);
            EXPECT_EQ(layer->timeIncrementResolution, resolution);
            EXPECT_EQ(layer->timeIncrementBits, IncrementBits(resolution));
            EXPECT_EQ(layer->fixedVopRate, fixed);
            // The increment is in the header only when the fixed rate flag is set; without it
            // there is no written value to compare with.
            if (fixed) {
                EXPECT_EQ(layer->fixedVopTimeIncrement, plan.fixedIncrement);
            }
            EXPECT_EQ(layer->width, 1920u);
            EXPECT_EQ(layer->height, 1080u);
            EXPECT_FALSE(layer->MayReorder());
        }
    }
}

TEST(LayerHeader, CutShortOrNotALayerHeaderGivesNothing) {
    const Bytes vol = VideoObjectLayer(VolSpec{});
    // Eight bytes are the start code and 32 bits of header. The resolution field begins after 22
    // bits and is 16 wide, so the cut falls inside it. Three bytes do not even hold the start
    // code.
    EXPECT_FALSE(rec::DecodeLayerHeader(vol.data(), 8));
    EXPECT_FALSE(rec::DecodeLayerHeader(vol.data(), 3));
    // Long enough for a layer header, so it must be the start code that turns it away.
    Bytes vop;
    AppendCode(&vop, 0x1B6);
    AppendBytes(&vop, Filler(20));
    EXPECT_FALSE(rec::DecodeLayerHeader(vop.data(), vop.size()));
    // Complete in every field, but zero ticks to the second is no time base, so the decoder has to
    // reject the value itself.
    VolSpec zero;
    zero.resolution = 0;
    const Bytes bad = VideoObjectLayer(zero);
    EXPECT_FALSE(rec::DecodeLayerHeader(bad.data(), bad.size()));
}

// After the start code, 64 5E 00 reads as 01100 (12), 100010 (34), the marker 1, then 111000 (56),
// which crosses from the second byte into the third.
TEST(GroupOfVop, TimeCode) {
    // hours 12, minutes 34, marker, seconds 56
    const Bytes gov = {0x00, 0x00, 0x01, 0xB3, 0x64, 0x5E, 0x00};
    const auto g = rec::DecodeGroupOfVop(gov.data(), gov.size());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->hours, 12u);
    EXPECT_EQ(g->minutes, 34u);
    EXPECT_EQ(g->seconds, 56u);
    EXPECT_EQ(g->TotalSeconds(), 12u * 3600 + 34 * 60 + 56);
    const Bytes written = GroupOfVopHeader(23, 59, 58);
    EXPECT_EQ(rec::DecodeGroupOfVop(written.data(), written.size())->TotalSeconds(), 86398u);
    // One byte behind the start code holds the hours and just three of the six bits of the
    // minutes.
    EXPECT_FALSE(rec::DecodeGroupOfVop(gov.data(), 5));
}

// The search ends at the first VOP, because a group header behind it belongs to a later picture.
// 1:02:03 is 3600 + 120 + 3 = 3723 seconds.
TEST(GroupOfVop, FoundInFrontOfTheFirstVopOnly) {
    const Bytes gov = GroupOfVopHeader(1, 2, 3);
    const Bytes vop = {0x00, 0x00, 0x01, 0xB6, 0x10};
    const Bytes layer = {0x00, 0x00, 0x01, 0x20, 0x08};
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<uint32_t> seconds;
    } cases[] = {
        {"group then VOP", Concat({gov, vop}), 3723},
        {"behind a layer header", Concat({layer, gov, vop}), 3723},
        {"no group", Concat({layer, vop}), std::nullopt},
        {"only behind the VOP", Concat({vop, gov}), std::nullopt},
        {"cut short", Bytes(gov.begin(), gov.begin() + 5), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = rec::FindGroupOfVop(c.bytes.data(), c.bytes.size());
        // Comparing optionals keeps "no group" apart from a group at 0 seconds.
        EXPECT_EQ(found ? std::optional<uint32_t>(found->TotalSeconds()) : std::nullopt, c.seconds)
            << c.name;
    }
}

// Both functions take a pointer without a size, so the caller must have four readable bytes there.
// The last three rows each spoil one byte of the 00 00 01 prefix.
TEST(StartCodes, VopAndVideoObjectZeroOnly) {
    const struct {
        Bytes code;
        bool vop, videoObject;
    } cases[] = {
        {{0x00, 0x00, 0x01, 0xB6}, true, false},  {{0x00, 0x00, 0x01, 0x00}, false, true},
        {{0x00, 0x00, 0x01, 0x01}, false, false}, {{0x00, 0x00, 0x01, 0xB3}, false, false},
        {{0x00, 0x01, 0x01, 0xB6}, false, false}, {{0x01, 0x00, 0x01, 0x00}, false, false},
        {{0x00, 0x00, 0x00, 0xB6}, false, false},
    };
    for (const auto& c : cases) {
        // Cast to int so that a failure prints the code as a number and not as a character.
        EXPECT_EQ(rec::VopCodeAt(c.code.data()), c.vop) << int(c.code[3]);
        EXPECT_EQ(rec::VideoObjectCodeAt(c.code.data()), c.videoObject) << int(c.code[3]);
    }
}

// The clock a decoder keeps: VOP headers in decode order, the times in ticks.
TEST(VopClock, TimesAsDecodersComputeThem) {
    struct Step {
        uint32_t type, modulo, increment;
        int64_t ticks;
        int gov = -1;  // seconds of a group of VOP header before it
    };
    // With 25 ticks a second, a P-VOP with modulo 2 and increment 3 after one in second 1 lands in
    // second 3: 3 * 25 + 3 = 78. In the case across a second, the references are at 23 and 26; the
    // B-VOPs count from second 0, giving 24 and 25, while the next P-VOP counts from second 1,
    // giving 29.
    struct Case {
        const char* name;
        uint32_t resolution;
        std::vector<Step> steps;
    } cases[] = {
        {"P-VOPs within a second", 25, {{kI, 0, 0, 0}, {kP, 0, 1, 1}, {kP, 0, 24, 24}}},
        {"modulo_time_base carries the seconds",
         25,
         {{kI, 0, 24, 24}, {kP, 1, 0, 25}, {kP, 0, 1, 26}, {kP, 2, 3, 78}}},
        {"B-VOPs count from the reference before",
         25,
         {{kI, 0, 0, 0},
          {kP, 0, 3, 3},
          {kB, 0, 1, 1},
          {kB, 0, 2, 2},
          {kP, 0, 6, 6},
          {kB, 0, 4, 4}}},
        {"a B-VOP across a second behind its reference",
         25,
         {{kI, 0, 23, 23}, {kP, 1, 1, 26}, {kB, 0, 24, 24}, {kB, 1, 0, 25}, {kP, 0, 4, 29}}},
        {"a group of VOP header sets the seconds",
         30000,
         {{kI, 0, 0, 0},
          {kP, 0, 1001, 1001},
          {kI, 0, 0, 3600L * 30000, 3600},
          {kP, 0, 1001, 3600L * 30000 + 1001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock for each case, but one for all its steps: a step's expected time depends
        // on those before it.
        rec::VopClock clock;
        for (const Step& s : c.steps) {
            // -1 stands for no header, which leaves 0 free as a real time code.
            if (s.gov >= 0)
                clock.SetGroupOfVop(rec::GroupOfVop{static_cast<uint32_t>(s.gov / 3600),
                                                    static_cast<uint32_t>(s.gov / 60 % 60),
                                                    static_cast<uint32_t>(s.gov % 60)});
            rec::VopHeader vop;
            vop.codingType = s.type;
            vop.moduloTimeBase = s.modulo;
            vop.timeIncrement = s.increment;
            EXPECT_EQ(clock.TimeOf(vop, c.resolution), s.ticks);
        }
    }
}

TEST(VopHeader, WrittenAndReadBack) {
    VolSpec vol;
    vol.resolution = 30000;
    // The plans below are P- and B-VOPs, for which Frame() writes no layer header, so the layer is
    // decoded on its own and handed to the VOP reader.
    const Bytes vol_ = VideoObjectLayer(vol);
    const auto layer = rec::DecodeLayerHeader(vol_.data(), vol_.size());
    ASSERT_TRUE(layer);
    // At 30000 ticks the increment takes 15 bits, and 29999 is the largest below the resolution.
    // Modulo 2 puts two more 1 bits in front of it. A VOP that is not coded must still give its
    // type and time.
    for (const VopSpec& plan : {VopSpec{kP, 0, 1001, true, {}}, VopSpec{kB, 2, 29999, true, {}},
                                VopSpec{kP, 0, 5, false, {}}}) {
        const Bytes frame = Frame(vol, plan);
        const auto vop = rec::FindVopHeader(frame.data(), frame.size(), *layer);
        ASSERT_TRUE(vop);
        EXPECT_EQ(vop->codingType, plan.type);
        EXPECT_EQ(vop->moduloTimeBase, plan.modulo);
        EXPECT_EQ(vop->timeIncrement, plan.increment);
        EXPECT_EQ(vop->coded, plan.coded);
    }
}

// The samples' VOP times, sorted, give the display order ffprobe decodes,
// one frame interval apart: the clock puts every frame where it belongs.
TEST(VopClock, TheSamplesInTheDisplayOrderFfprobeDecodes) {
    for (const char* sample :
         {"cif_bitexact", "cif_userdata", "d1_bitexact", "cif_bf2_userdata", "xvid_cif_bf2"}) {
        SCOPED_TRACE(sample);
        const Bytes es = LoadSample(std::string(sample) + ".m4v");
        const auto layer = rec::FindLayerHeader(es.data(), es.size());
        ASSERT_TRUE(layer);
        rec::VopClock clock;
        std::vector<std::pair<int64_t, char>> shown;
        for (const EsFrame& frame : CutAtVops(es).frames) {
            // FindStartCode returns the size when it finds nothing, so this holds for frames with
            // a start code.
            const size_t at = rec::FindStartCode(frame.bytes.data(), frame.bytes.size(), 0);
            if (at < frame.bytes.size())
                if (auto gov = rec::FindGroupOfVop(frame.bytes.data(), frame.bytes.size()))
                    clock.SetGroupOfVop(*gov);
            const auto vop = rec::FindVopHeader(frame.bytes.data(), frame.bytes.size(), *layer);
            ASSERT_TRUE(vop);
            // VOPs that are not coded go through the clock as well, since they may move its
            // seconds on; they are just not listed as pictures.
            const int64_t ticks = clock.TimeOf(*vop, layer->timeIncrementResolution);
            if (vop->coded) shown.push_back({ticks, "IPBS"[vop->codingType]});
        }
        // Pairs compare by ticks first: I0 P3 B1 B2 in decode order becomes I0 B1 B2 P3, or
        // "IBBP".
        std::stable_sort(shown.begin(), shown.end());
        // Distinct times a frame apart; libxvid left out one of the 100
        // pictures it was given, which leaves its slot empty.
        std::string types;
        int64_t slotsLeftEmpty = 0;
        for (size_t k = 0; k < shown.size(); ++k) {
            types += shown[k].second;
            if (k > 0) {
                EXPECT_GE(shown[k].first - shown[k - 1].first, 1) << "picture " << k;
                // A step of one tick adds 0 and a step of two adds 1. The sum therefore counts the
                // missing pictures as long as no two times are equal, which the check above
                // covers.
                slotsLeftEmpty += shown[k].first - shown[k - 1].first - 1;
            }
        }
        EXPECT_EQ(shown.front().first, 0);
        // Made a std::string because comparing the char pointers would compare addresses.
        EXPECT_EQ(slotsLeftEmpty, std::string(sample) == "xvid_cif_bf2" ? 1 : 0);
        EXPECT_EQ(types, PictTypes(sample));
    }
}

TEST(FindStartCode, NeedsTheFourthByte) {
    const Bytes b = {0x00, 0x00, 0x01, 0xB6, 0x00, 0x01, 0x00, 0x00, 0x01};
    EXPECT_EQ(rec::FindStartCode(b.data(), b.size(), 0), 0u);
    EXPECT_EQ(rec::FindStartCode(b.data(), b.size(), 1),
              b.size());  // 00 00 01 at the end has no fourth byte
    EXPECT_EQ(rec::FindStartCode(b.data(), 3, 0), 3u);
    // The first 00 01 looks like a prefix that came apart; the search must go on from there and
    // still find the real one at 2.
    const Bytes split = {0x00, 0x01, 0x00, 0x00, 0x01, 0x20};
    EXPECT_EQ(rec::FindStartCode(split.data(), split.size(), 0), 2u);
}

TEST(FrameRateEstimate, SmallestStepOfTheTimes) {
    rec::LayerHeader layer;
    layer.timeIncrementResolution = 30000;
    rec::FrameRateEstimate estimate(layer);
    EXPECT_EQ(estimate.FramesPerSecond(), 0);
    // Out of order, as B-VOPs make them. Sorted, the steps are 1001, 1001, 1001 and 4004; the
    // smallest gives 30000 / 1001 = 29.97, and the gap at the end does not lower the rate.
    for (int64_t t : {0, 3003, 1001, 2002, 6006}) estimate.AddTime(t);
    EXPECT_NEAR(estimate.FramesPerSecond(), 29.97, 0.01);
    layer.fixedVopRate = true;
    layer.fixedVopTimeIncrement = 1000;
    // A fixed rate needs no times: 30000 / 1000 = 30 straight from the layer header.
    EXPECT_EQ(rec::FrameRateEstimate(layer).FramesPerSecond(), 30);
}

}  // namespace
