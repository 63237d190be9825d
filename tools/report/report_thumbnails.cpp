/*
 * Offers key frames to a greedy picker lane by lane: segment starts first, then gaps, damage marks
 * and an even spread. Every offer ends in Take, which refuses a frame whose time is already taken
 * or whose box would crowd one already kept, so earlier passes win the room and their order is the
 * priority. The lookups are binary searches and need the lane's key frames sorted by atUs.
 * Pictures are put in time order only when the result is handed over.
 */
#include "report_thumbnails.h"

#include <algorithm>
#include <cmath>

#include "report_axis_scale.h"
#include "report_svg.h"

namespace zrsp_tool::report {

namespace {
bool IsDamage(MarkType type) {
    return type == MarkType::kDamaged || type == MarkType::kDropped ||
           type == MarkType::kLostBlocks || type == MarkType::kLostFrames;
}

class Planner {
public:
    // Keeps references to the lane's key frames and the scale, so both must outlive the planner
    // and stay unchanged.
    Planner(const Lane& lane, const AxisScale& scale) : keys_(lane.keyFrames), scale_(scale) {}

    // The first key frame at or after `us`, before `endUs`.
    void FirstFrom(int64_t us, int64_t endUs, ThumbnailReason reason) {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), us,
                                         [](const KeyFrameAt& k, int64_t t) { return k.atUs < t; });
        if (it != keys_.end() && it->atUs < endUs) Take(*it, reason);
    }
    // The last key frame before `us`, at or after `startUs`.
    void LastBefore(int64_t us, int64_t startUs, ThumbnailReason reason) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), us,
                                   [](const KeyFrameAt& k, int64_t t) { return k.atUs < t; });
        // No key frame lies before the time, which also covers a lane without key frames.
        if (it == keys_.begin()) return;
        --it;
        if (it->atUs >= startUs) Take(*it, reason);
    }
    // The key frame nearest in time to `us`.
    void Nearest(int64_t us, ThumbnailReason reason) {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), us,
                                         [](const KeyFrameAt& k, int64_t t) { return k.atUs < t; });
        const KeyFrameAt* best = nullptr;
        if (it != keys_.end()) best = &*it;
        // On a tie the earlier frame wins: with key frames at 2 s and 4 s, a mark at 3 s gets the
        // one at 2 s.
        if (it != keys_.begin() && (best == nullptr || us - (it - 1)->atUs <= best->atUs - us))
            best = &*(it - 1);
        if (best != nullptr) Take(*best, reason);
    }
    // Across the axis: in each slot the key frame nearest its middle.
    void Spread() {
        const int slots = static_cast<int>(std::floor(kTimelinePlot / kThumbSlot));
        std::vector<const KeyFrameAt*> best(static_cast<size_t>(slots), nullptr);
        std::vector<double> distance(static_cast<size_t>(slots), 0);
        for (const KeyFrameAt& k : keys_) {
            const double x = scale_.X(k.atUs) - kTimelineLeft;
            // The clamp puts frames in the leftover strip after the last whole slot into that last
            // slot.
            const int slot = std::clamp(static_cast<int>(x / kThumbSlot), 0, slots - 1);
            const double d = std::fabs(x - (slot + 0.5) * kThumbSlot);
            const size_t s = static_cast<size_t>(slot);
            if (best[s] == nullptr || d < distance[s]) best[s] = &k, distance[s] = d;
        }
        // A slot whose best frame is refused stays empty; its second best is not tried.
        for (const KeyFrameAt* k : best)
            if (k != nullptr) Take(*k, ThumbnailReason::kSpread);
    }

    std::vector<Thumbnail> Result() {
        std::sort(taken_.begin(), taken_.end(),
                  [](const Thumbnail& a, const Thumbnail& b) { return a.atUs < b.atUs; });
        // Empties the planner, so this is the last call on it.
        return std::move(taken_);
    }

private:
    // Where the picture's middle goes: at its time, kept within the axis.
    double Centre(int64_t us) const {
        return std::clamp(scale_.X(us), kTimelineLeft + kThumbBoxWidth / 2,
                          kTimelineLeft + kTimelinePlot - kThumbBoxWidth / 2);
    }

    // The least distance between centres works out as half of slot plus box: a slot of 100 and a
    // box of 90 would need 95, leaving 5 between boxes. Centres are compared after clamping,
    // because frames near an end of the axis are all drawn at the same place.
    void Take(const KeyFrameAt& k, ThumbnailReason reason) {
        const double x = Centre(k.atUs);
        // The slot's width apart, give or take the rounding of a picture's
        // place: boxes narrower than the slot never overlap.
        for (const Thumbnail& t : taken_)
            if (t.timeUs == k.timeUs ||
                std::fabs(Centre(t.atUs) - x) < kThumbSlot - (kThumbSlot - kThumbBoxWidth) / 2)
                return;
        Thumbnail t;
        t.atUs = k.atUs;
        t.timeUs = k.timeUs;
        t.offset = k.offset;
        t.reason = reason;
        taken_.push_back(std::move(t));
    }

    const std::vector<KeyFrameAt>& keys_;
    const AxisScale& scale_;
    std::vector<Thumbnail> taken_;
};
}  // namespace

void PlanThumbnails(Report& report) {
    const AxisScale scale(report, kTimelineLeft, kTimelinePlot);
    for (Lane& lane : report.lanes) {
        Planner plan(lane, scale);
        for (const SegmentSpan& s : lane.segments)
            plan.FirstFrom(s.startUs, s.endUs + 1, ThumbnailReason::kSegmentStart);
        // Gap i is paired with segment i, whose start bounds the search. The added 1 lets a key
        // frame exactly at the gap's start count.
        for (size_t i = 0; i < lane.gaps.size() && i < lane.segments.size(); ++i)
            plan.LastBefore(lane.gaps[i].fromUs + 1, lane.segments[i].startUs,
                            ThumbnailReason::kBeforeGap);
        for (const Mark& m : lane.marks)
            if (IsDamage(m.type)) plan.Nearest(m.firstUs, ThumbnailReason::kDamage);
        plan.Spread();
        lane.thumbnails = plan.Result();
    }
}

}  // namespace zrsp_tool::report
