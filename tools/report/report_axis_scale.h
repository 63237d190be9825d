// Where a time goes across the picture. The axis is linear, except that
// long pauses in which no recording has anything (the recorder was off)
// are cut out and shown as a narrow break saying how long they lasted, so
// that an hour's pause between two minutes of recording does not squeeze
// the minutes into slivers. Times stay right everywhere: only the stretch
// of axis in a break is not to scale.
#pragma once

#include <cstdint>
#include <vector>

#include "report_model.h"

namespace zrsp_tool::report {

struct AxisPiece {
    int64_t fromUs = 0, toUs = 0;
    double x0 = 0, x1 = 0;
    bool isBreak = false;
};

class AxisScale {
public:
    // Breaks: idle stretches of at least kMinBreakShare of the span and 30 s,
    // where together they are at least a quarter of it; at most kMaxBreaks,
    // the longest.
    static constexpr double kBreakWidth = 64;
    static constexpr double kMinBreakShare = 0.05;
    static constexpr size_t kMaxBreaks = 6;

    AxisScale(const Report& report, double left, double width);
    double X(int64_t us) const;
    const std::vector<AxisPiece>& pieces() const { return pieces_; }
    bool broken() const { return pieces_.size() > 1; }

private:
    std::vector<AxisPiece> pieces_;
};

}  // namespace zrsp_tool::report
