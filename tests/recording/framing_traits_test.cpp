// What the timing and byte rules ask of each framing, as the library
// describes its framings: the rules break where these change.
#include "framing_traits.h"

#include <gtest/gtest.h>

namespace zrsp::recording {
namespace {

TEST(FramingTraits, OfEachFormat) {
    struct Case {
        Format format;
        // cutAtStartCodes, joinsBlocks, ownClock, timeCodeClock, detectedWithoutVideo
        FramingTraits traits;
    };
    const Case cases[] = {
        {Format::kNone, {false, false, false, false, false}},
        {Format::kElementary, {true, false, false, false, false}},
        {Format::kMagic, {false, false, false, true, false}},
        {Format::kStartCode, {false, false, false, false, false}},
        {Format::kTimedBlocks, {true, true, true, false, false}},
        {Format::kAudioOnly, {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        const FramingTraits t = TraitsOf(c.format);
        EXPECT_EQ(t.cutAtStartCodes, c.traits.cutAtStartCodes);
        EXPECT_EQ(t.joinsBlocks, c.traits.joinsBlocks);
        EXPECT_EQ(t.ownClock, c.traits.ownClock);
        EXPECT_EQ(t.timeCodeClock, c.traits.timeCodeClock);
        EXPECT_EQ(t.detectedWithoutVideo, c.traits.detectedWithoutVideo);
    }
}

}  // namespace
}  // namespace zrsp::recording
