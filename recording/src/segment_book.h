// The segments of the timeline: a new one after every gap, each with its
// start and end on the timeline and the wall clock, where it begins in the
// input and the frames in it; and where the timeline has got to, the end of
// the latest packet.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp::recording {

class SegmentBook {
public:
    // What the packets still to come are counted from: noted at a seek point.
    struct Position {
        int current = -1;   // none before the first packet
        int64_t endUs = 0;  // end of the latest packet on the timeline
    };

    const std::vector<Segment>& list() const { return segments_; }
    const Position& position() const { return position_; }
    int current() const { return position_.current; }
    int64_t endUs() const { return position_.endUs; }

    // A new segment at `timeUs`; `gapUs`: the wall clock's jump before it.
    void Start(int64_t timeUs, std::optional<int64_t> utcUs, std::optional<uint64_t> offset,
               int64_t gapUs);
    // The first packet begins the first segment.
    void Ensure(int64_t timeUs, std::optional<int64_t> utcUs, std::optional<uint64_t> offset) {
        if (position_.current < 0) Start(timeUs, utcUs, offset, 0);
    }
    // A packet of the current segment, lasting `durationUs`.
    void Count(const Packet& packet, int64_t durationUs);
    // Going on from a seek point: the segments a scan found, up to the one
    // the point lies in.
    void RestoreTo(const std::vector<Segment>& scanned, const Position& at);

private:
    std::vector<Segment> segments_;
    Position position_;
};

}  // namespace zrsp::recording
