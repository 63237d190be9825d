// The report's model as JSON: what `zrsp report --json` writes. Times are
// microseconds on the axis (UTC since 1970, since midnight, or since each
// recording's start, as "axis.clock" says), with readable forms beside the
// main ones; sizes in bytes.
#pragma once

#include <string>

#include "report_model.h"

namespace zrsp_tool::report {

std::string ReportJson(const Report& report);

}  // namespace zrsp_tool::report
