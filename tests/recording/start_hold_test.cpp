// The start of a recording is held until the streams that begin with it are
// known, or a limit is reached: one rule for the remuxer and the GStreamer
// element.
#include "zrsp/start_hold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rec = zrsp::recording;

// Outputs written as text: "V" and "A" announce a video or audio stream,
// "v@ms" and "a@ms" are packets at that time, "e" an event.
struct HoldCase {
    const char* what;
    rec::StartHold::Wanted wanted;
    std::vector<std::string> outputs;
    int readyAfter;  // outputs held when it is ready; -1: never
};

rec::Output OutputOf(const std::string& text, std::vector<rec::StreamInfo>* streams) {
    rec::Output out;
    const char kind = text[0];
    if (kind == 'V' || kind == 'A') {
        rec::StreamInfo s;
        s.index = static_cast<int>(streams->size());
        s.type = kind == 'V' ? rec::MediaType::kVideo : rec::MediaType::kAudio;
        streams->push_back(s);
        out.type = rec::OutputType::kStream;
        out.stream = s.index;
        return out;
    }
    if (kind == 'e') {
        out.type = rec::OutputType::kEvent;
        return out;
    }
    out.type = rec::OutputType::kPacket;
    out.packet.type = kind == 'v' ? rec::MediaType::kVideo : rec::MediaType::kAudio;
    out.packet.timeUs = std::stoll(text.substr(2)) * 1000;
    out.packet.size = 100;
    return out;
}

TEST(StartHold, EndsWhenTheStreamsAreKnownOrALimitIsReached) {
    rec::StartHold::Wanted remux;  // waits for audio where it is wanted
    rec::StartHold::Wanted noAudio;
    noAudio.audio = false;
    rec::StartHold::Wanted scanned;
    scanned.allKnown = true;
    rec::StartHold::Wanted pads;  // the caps want a settled frame rate
    pads.videoPackets = 3;
    const std::vector<HoldCase> cases = {
        {"video and audio", remux, {"V", "v@0", "v@40", "A", "a@0", "v@80"}, 4},
        {"audio first, then video", remux, {"A", "a@0", "V", "v@0"}, 3},
        {"a stream alone waits out the span", remux, {"V", "v@0", "v@4999", "v@5000", "v@5040"}, 4},
        {"the span counts from the first packet", remux, {"V", "v@1000", "v@5999", "v@6000"}, 4},
        {"audio not wanted", noAudio, {"V", "v@0", "A"}, 2},
        {"announced but no packet yet", noAudio, {"V", "e", "v@0"}, 3},
        {"after a scan, the first packet", scanned, {"e", "a@0", "v@0"}, 2},
        {"three video packets for the caps",
         pads,
         {"V", "A", "v@0", "a@0", "v@40", "v@80", "v@120"},
         6},
        {"the caps' wait ends with the span", pads, {"V", "A", "v@0", "a@5000"}, 4},
        {"never, when the input ends first", remux, {"V", "v@0", "v@40"}, -1},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        rec::StartHold hold(c.wanted);
        std::vector<rec::StreamInfo> streams;
        int readyAt = -1;
        for (size_t k = 0; k < c.outputs.size() && readyAt < 0; ++k) {
            EXPECT_FALSE(hold.ready());
            hold.Add(OutputOf(c.outputs[k], &streams), streams);
            if (hold.ready()) readyAt = static_cast<int>(k) + 1;
        }
        EXPECT_EQ(readyAt, c.readyAfter);
        EXPECT_EQ(hold.held().size(),
                  readyAt < 0 ? c.outputs.size() : static_cast<size_t>(readyAt));
    }
}

TEST(StartHold, EndsAtTheByteAndOutputLimits) {
    {
        rec::StartHold hold({});
        rec::Output big;
        big.type = rec::OutputType::kPacket;
        big.packet.size = rec::StartHold::kMostBytes / 2;
        hold.Add(big, {});
        EXPECT_FALSE(hold.ready());
        hold.Add(big, {});
        EXPECT_TRUE(hold.ready()) << "bytes";
    }
    {
        // A recording of damaged frames alone: events, no time.
        rec::StartHold hold({});
        rec::Output event;
        event.type = rec::OutputType::kEvent;
        for (size_t k = 1; k < rec::StartHold::kMostOutputs; ++k) hold.Add(event, {});
        EXPECT_FALSE(hold.ready());
        hold.Add(event, {});
        EXPECT_TRUE(hold.ready()) << "outputs";
    }
}

TEST(StartHold, TellsTheWallClockOfTheEarliestPacket) {
    rec::StartHold hold({});
    struct In {
        int64_t timeUs;
        std::optional<int64_t> utcUs;
    };
    // The audio before the video came later but lies earlier; a packet
    // without a wall clock tells nothing.
    for (const In& in : {In{40000, 1040}, In{0, std::nullopt}, In{20000, 1020}, In{60000, 1060}}) {
        rec::Output out;
        out.type = rec::OutputType::kPacket;
        out.packet.timeUs = in.timeUs;
        out.packet.utcUs = in.utcUs;
        hold.Add(out, {});
    }
    EXPECT_EQ(hold.earliestUtcUs(), std::optional<int64_t>(1020));
}

}  // namespace
