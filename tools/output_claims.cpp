#include "output_claims.h"

#include "exit_status.h"
#include "platform/platform.h"

namespace zrsp_tool {

OutputClaims::OutputClaims(const std::vector<std::string>& inputs) {
    for (const std::string& path : inputs) inputs_.push_back(Identify(path, false));
}

OutputClaims::Entry OutputClaims::Identify(const std::string& path, bool output) {
    Entry e;
    platform::FileStatus status;
    if (path == "-") {
        e.label = output ? "standard output" : "standard input";
        status = platform::StatusOfStandardStream(output);
    } else {
        e.label = path;
        status = platform::StatusOf(path);
        if (status.kind == platform::FileKind::kMissing) e.resolved = platform::ComparableNewName(path);
    }
    // Only regular files can be overwritten by mistake: a terminal, a pipe or
    // /dev/null may well be both read and written.
    if (status.kind == platform::FileKind::kRegular) {
        e.exists = true;
        e.device = status.device;
        e.inode = status.node;
    }
    return e;
}

bool OutputClaims::Same(const Entry& a, const Entry& b) {
    if (a.exists || b.exists) return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    return !a.resolved.empty() && a.resolved == b.resolved;
}

void OutputClaims::Claim(const std::string& option, const std::string& path) {
    Entry out = Identify(path, true);
    const std::string name = option.empty() ? out.label : option + " " + path;
    // Two outputs to stdout would interleave, whatever stdout is.
    if (path == "-") out.resolved = "-";
    // An input that does not exist fails when it is read, with its own message.
    for (const Entry& in : inputs_)
        if (in.exists && Same(out, in))
            throw ToolError(kExitUsage, name + " is the input " + in.label + ": refusing to write over it");
    for (const Entry& earlier : outputs_)
        if (Same(out, earlier))
            throw ToolError(kExitUsage, name + " is the same file as " + earlier.label);
    out.label = name;
    outputs_.push_back(out);
}

}  // namespace zrsp_tool
