// A whole input in memory: pack reads its elementary stream and its audio
// so. "-" reads stdin; failures are the recording layer's input errors.
#pragma once

#include <string>

namespace zrsp_tool {

std::string ReadWholeInput(const std::string& path);

}  // namespace zrsp_tool
