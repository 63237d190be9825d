// How the report writes numbers, sizes, rates, times and names: with their
// units, times in UTC with the zone said, and text from the input made safe
// for HTML and JSON.
#pragma once

#include <cstdint>
#include <string>

#include "report_model.h"

namespace zrsp_tool::report {

// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);
// For element content and attribute values: & < > " ' escaped.
std::string HtmlEscape(const std::string& text);
// A JSON string literal.
std::string JsonQuote(const std::string& text);

std::string Grouped(uint64_t n);                                          // 276,400
std::string Count(uint64_t n, const char* singular, const char* plural);  // "1 key frame"
std::string SizeText(uint64_t bytes);           // "276,400 bytes (270 KiB)"
std::string BitRateText(double bitsPerSecond);  // "812 kbit/s", "1.25 Mbit/s"
std::string FrameRateText(double fps);          // "25 frames/s", "29.970 frames/s"
std::string DurationText(int64_t us);           // "3.04 s", "4 min 05 s", "1 h 00 min 03 s"

// A position on the axis, in full: "2024-03-01 08:30:00.040 UTC",
// "08:30:00 UTC (time code, no date)", "0:00:03.040 stream time".
std::string TimeText(AxisClock clock, int64_t us);
// A short axis label for a tick `stepUs` apart from the next: "08:30",
// "08:30:05", "03-01 08:30", "0:05".
std::string TickText(AxisClock clock, int64_t us, int64_t stepUs);
// What the axis counts: "UTC", "UTC time of day (time codes, no date)", "stream time".
std::string AxisName(AxisClock clock);

}  // namespace zrsp_tool::report
