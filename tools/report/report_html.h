// The whole page: one HTML file that needs nothing else. No script, no
// external URL or font; a Content-Security-Policy that allows inline styles
// alone, so that a browser refuses anything else even if it crept in. Light
// and dark themes follow the browser (prefers-color-scheme), and it prints.
#pragma once

#include <string>

#include "report_model.h"

namespace zrsp_tool::report {

std::string ReportHtml(const Report& report);

}  // namespace zrsp_tool::report
