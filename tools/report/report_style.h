// The page's style sheet, inlined into every report.
#pragma once

namespace zrsp_tool::report {

extern const char* const kReportCss;

}  // namespace zrsp_tool::report
