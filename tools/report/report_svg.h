// The timeline as SVG, drawn from the report's model: an axis shared by all
// lanes, and per lane (one recording) its segments and gaps, the video bit
// rate and frame rate per bucket, key frames, marks for damaged, recovered,
// dropped and lost frames and lost blocks, and where audio comes. Every
// bucket, segment, gap and mark has a native <title>: its time and where it
// lies in the file. Colours come from the page's CSS (classes), so the page
// decides light, dark and print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report_model.h"

namespace zrsp_tool::report {

// Where the axis lies across the picture, in SVG units (the picture is
// 1200 wide and scales to the page's width), and the room a picture of a
// key frame takes on a lane: at most one per slot.
constexpr double kTimelineLeft = 178;
constexpr double kTimelinePlot = 1200 - kTimelineLeft - 34;
constexpr double kThumbBoxWidth = 56;
constexpr double kThumbBoxHeight = 42;
constexpr double kThumbSlot = 60;

std::string TimelineSvg(const Report& report);

// Text of the little symbol each mark type is drawn with, centred on
// (x, y): used by the timeline and by the page's legend.
std::string MarkSymbol(MarkType type, double x, double y);

// The id of a lane's picture's larger view ("pic-1-3"); the picture's own
// <image> is "img-" and the same.
std::string ThumbnailId(size_t lane, size_t thumbnail);
// "key frame at 2024-03-01 08:30:05.000 UTC, at byte 1,234 of the file", and why it is shown.
std::string ThumbnailCaption(const Report& report, const Thumbnail& thumbnail);
// Where a lane's picture lies on the timeline: the top left corner of its
// box, kThumbBoxWidth by kThumbBoxHeight.
std::pair<double, double> ThumbnailPlace(const Report& report, size_t lane, size_t thumbnail);
// A number as the timeline writes it ("12.5", "3").
std::string SvgNumber(double v);
// RFC 4648 base64, padded: what a data URI holds.
std::string Base64(const std::vector<uint8_t>& bytes);

}  // namespace zrsp_tool::report
