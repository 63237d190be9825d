/*
 * Compares two names by the device and node behind them, so different spellings of one path still
 * match.
 */
#include "same_file.h"

#include "platform/platform.h"

namespace zrsp_tool {

namespace {
platform::FileStatus Identify(const std::string& name, bool output) {
    return name == "-" ? platform::StatusOfStandardStream(output) : platform::StatusOf(name);
}
}  // namespace

bool SameFile(const std::string& input, const std::string& output) {
    const platform::FileStatus in = Identify(input, false);
    const platform::FileStatus out = Identify(output, true);
    // A terminal or /dev/null may well be both.
    if (in.kind != platform::FileKind::kRegular || out.kind == platform::FileKind::kMissing) return false;
    // Testing only the input for a regular file suffices, since equal identity makes the output
    // that same file.
    return in.device == out.device && in.node == out.node;
}

}  // namespace zrsp_tool
