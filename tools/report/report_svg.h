// The timeline as SVG, drawn from the report's model: an axis shared by all
// lanes, and per lane (one recording) its segments and gaps, the video bit
// rate and frame rate per bucket, key frames, marks for damaged, recovered,
// dropped and lost frames and lost blocks, and where audio comes. Every
// bucket, segment, gap and mark has a native <title>: its time and where it
// lies in the file. Colours come from the page's CSS (classes), so the page
// decides light, dark and print.
#pragma once

#include <string>

#include "report_model.h"

namespace zrsp_tool::report {

std::string TimelineSvg(const Report& report);

// Text of the little symbol each mark type is drawn with, centred on
// (x, y): used by the timeline and by the page's legend.
std::string MarkSymbol(MarkType type, double x, double y);

}  // namespace zrsp_tool::report
