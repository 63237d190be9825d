// The first outputs of a recording, held until the streams that begin with
// it are known: a muxer needs every track, and a demuxing element every
// pad, before the first packet, but a recording read front to back tells a
// stream only when it begins. One rule for every front end, and one set of
// limits: whatever is still missing, the hold ends after a few seconds of
// the recording, or once its packets hold too many bytes, or once too many
// outputs wait (a recording of damaged frames alone has no time). Packets
// keep their bytes (Packet::owner): nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "zrsp/demuxer.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

class StartHold {
public:
    // What the front end waits for, besides a packet.
    struct Wanted {
        bool allKnown = false;  // every stream is known already (a scan): the first packet will do
        bool audio = true;      // an audio stream, besides the video
        // Video packets to have come, so that a frame rate estimated from the
        // first frames is settled when the caps or the track are set.
        unsigned videoPackets = 0;
    };

    // The limits: this much of the recording from its first packet, bytes
    // of the packets held, outputs held.
    static constexpr int64_t kMostSpanUs = 5 * 1000000;
    static constexpr size_t kMostBytes = size_t{32} << 20;
    static constexpr size_t kMostOutputs = 4096;

    explicit StartHold(Wanted wanted) : wanted_(wanted) {}

    // Holds `out`; `streams` (the layer's, at the time) tells what a stream
    // it announces is.
    void Add(const Output& out, const std::vector<StreamInfo>& streams);
    // Everything wanted has come, or a limit was reached.
    bool ready() const;
    // What is held, in the order it came; the front end takes it from here.
    std::deque<Output>& held() { return held_; }
    // The wall clock of the packet held earliest on the timeline: when the
    // recording starts, for a container's creation time.
    std::optional<int64_t> earliestUtcUs() const { return earliestUtcUs_; }

private:
    Wanted wanted_;
    std::deque<Output> held_;
    bool video_ = false, audio_ = false, packet_ = false;
    unsigned videoPackets_ = 0;
    size_t bytes_ = 0;
    bool limitReached_ = false;
    std::optional<int64_t> firstUs_, earliestUs_, earliestUtcUs_;
};

}  // namespace zrsp::recording
