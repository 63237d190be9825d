/*
 * Builds the piecewise linear map from time to horizontal position. The constructor merges what
 * all lanes hold into busy intervals, takes the stretches between them as idle and keeps the
 * longest as breaks, provided they save enough together. It then lays pieces end to end from the
 * left, giving each break a fixed width and the other pieces one common scale. X only looks up
 * these pieces, which follow one another without holes in time or position.
 */
#include "report_axis_scale.h"

#include <algorithm>
#include <utility>

namespace zrsp_tool::report {

namespace {
constexpr int64_t kSecond = 1000000;

// What the lanes hold, as time intervals, merged.
std::vector<std::pair<int64_t, int64_t>> Busy(const Report& r) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const Lane& lane : r.lanes) {
        for (const SegmentSpan& g : lane.segments)
            spans.emplace_back(g.startUs, std::max(g.startUs, g.endUs));
        for (const AudioRun& a : lane.audio) spans.emplace_back(a.startUs, a.endUs);
        for (const Mark& m : lane.marks) spans.emplace_back(m.firstUs, m.lastUs);
        for (const Bucket& b : lane.buckets) {
            // A bucket's packets lie where its segment is; only where no
            // segment is known does the whole bucket count.
            if (lane.segments.empty()) spans.emplace_back(b.startUs, b.startUs + r.bucketUs);
        }
        // LaneReader sets firstUs and lastUs together, so one check covers both.
        if (lane.firstUs && lane.segments.empty()) spans.emplace_back(*lane.firstUs, *lane.lastUs);
    }
    // Sorted by start, the spans merge in one pass, as each can only touch the last merged one.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}
}  // namespace

AxisScale::AxisScale(const Report& r, double left, double width) {
    const int64_t start = r.startUs, end = std::max(r.endUs, r.startUs + kSecond);
    const int64_t span = end - start;

    // Idle stretches long enough to cut out.
    std::vector<std::pair<int64_t, int64_t>> idle;
    // The latest busy end so far; what lies between it and the next busy start is idle.
    int64_t at = start;
    for (const auto& [from, to] : Busy(r)) {
        if (from > at) idle.emplace_back(at, std::min(from, end));
        at = std::max(at, to);
    }
    // For a span of 3600 s the share of 0.05 asks for 180 s; for 300 s it would be 15 s, so the 30
    // s floor applies.
    const int64_t least =
        std::max<int64_t>(30 * kSecond, static_cast<int64_t>(span * kMinBreakShare));
    idle.erase(std::remove_if(idle.begin(), idle.end(),
                              [&](const auto& i) { return i.second - i.first < least; }),
               idle.end());
    std::sort(idle.begin(), idle.end(),
              [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
    // The longest come first here, so the shortest are dropped.
    if (idle.size() > kMaxBreaks) idle.resize(kMaxBreaks);
    int64_t cut = 0;
    for (const auto& i : idle) cut += i.second - i.first;
    // All breaks or none: of 3600 s, 800 s of idle time are too few, 900 s are enough.
    if (cut * 4 < span) idle.clear(), cut = 0;
    // Back in time order, which the laying out below relies on.
    std::sort(idle.begin(), idle.end());

    const double scaled = width - kBreakWidth * static_cast<double>(idle.size());
    const double perUs = scaled / static_cast<double>(std::max<int64_t>(span - cut, 1));
    double x = left;
    int64_t t = start;
    auto add = [&](int64_t to, bool isBreak) {
        if (to <= t && !isBreak) return;
        const double w = isBreak ? kBreakWidth : static_cast<double>(to - t) * perUs;
        pieces_.push_back(AxisPiece{t, to, x, x + w, isBreak});
        x += w;
        t = to;
    };
    for (const auto& [from, to] : idle) {
        add(from, false);
        add(to, true);
    }
    add(end, false);
    if (pieces_.empty()) pieces_.push_back(AxisPiece{start, end, left, left + width, false});
}

// A time on a boundary belongs to the later piece. Times outside the range are not clamped but
// continue the slope of the first or last piece.
double AxisScale::X(int64_t us) const {
    const AxisPiece* piece = &pieces_.front();
    if (us >= pieces_.back().fromUs)
        piece = &pieces_.back();
    else
        for (const AxisPiece& p : pieces_)
            if (us < p.toUs) {
                piece = &p;
                break;
            }
    const int64_t length = std::max<int64_t>(piece->toUs - piece->fromUs, 1);
    return piece->x0 + static_cast<double>(us - piece->fromUs) * (piece->x1 - piece->x0) /
                           static_cast<double>(length);
}

}  // namespace zrsp_tool::report
