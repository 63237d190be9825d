/*
 * Keeps the list of timeline segments together with the index of the one being counted into, which
 * Start moves on and RestoreTo sets back.
 */
#include "segment_book.h"

#include <algorithm>

namespace zrsp::recording {

void SegmentBook::Start(int64_t timeUs, std::optional<int64_t> utcUs,
                        std::optional<uint64_t> offset, int64_t gapUs) {
    Segment s;
    s.index = static_cast<int>(segments_.size());
    s.startUs = s.endUs = timeUs;
    s.startUtcUs = s.endUtcUs = utcUs;
    s.startOffset = offset;
    s.gapBeforeUs = gapUs;
    segments_.push_back(s);
    position_.current = s.index;
}

void SegmentBook::Count(const Packet& p, int64_t durationUs) {
    if (position_.current < 0 || static_cast<size_t>(position_.current) >= segments_.size()) return;
    Segment& s = segments_[static_cast<size_t>(position_.current)];
    const int64_t end = p.timeUs + durationUs;
    // Packets may end out of order: with the end at 500, one from 300 lasting 100 leaves both ends
    // alone.
    if (end > s.endUs) {
        s.endUs = end;
        if (p.utcUs) s.endUtcUs = *p.utcUs + durationUs;
    }
    if (p.timeUs < s.startUs) s.startUs = p.timeUs;
    if (!s.startOffset) s.startOffset = p.offset;
    if (p.type == MediaType::kVideo)
        ++s.videoFrames;
    else
        ++s.audioFrames;
    position_.endUs = std::max(position_.endUs, end);
}

void SegmentBook::RestoreTo(const std::vector<Segment>& scanned, const Position& at) {
    // An index plus one is a count: current 2 keeps three segments, -1 keeps none, and a shorter
    // scan caps it.
    segments_.assign(
        scanned.begin(),
        scanned.begin() + std::min<size_t>(scanned.size(), static_cast<size_t>(at.current + 1)));
    position_ = at;
}

}  // namespace zrsp::recording
