#include "output/output_guard.h"

#include "cli/exit_status.h"
#include "zrsp/platform/file_identity.h"

namespace zrsp_tool {

OutputGuard::OutputGuard(const std::vector<std::string>& inputs) {
    for (const std::string& path : inputs) inputs_.push_back(Identify(path, false));
    // Notes go to stdout when the data does not: stdout opened onto an input
    // is refused whether or not "-" is claimed.
    RefuseInput(Identify("-", true), "standard output");
}

OutputGuard::Entry OutputGuard::Identify(const std::string& path, bool output) {
    Entry e;
    if (path == "-") {
        e.label = output ? "standard output" : "standard input";
        e.status = zrsp::platform::StatusOfStandardStream(output);
        if (output) e.resolved = "-";  // two claims of stdout would interleave, whatever it is
    } else {
        e.label = path;
        e.status = zrsp::platform::StatusOf(path);
        if (e.status.kind == zrsp::platform::FileKind::kMissing)
            e.resolved = zrsp::platform::ComparableNewName(path);
    }
    return e;
}

bool OutputGuard::Same(const Entry& a, const Entry& b) {
    if (a.resolved == "-" && b.resolved == "-") return true;
    if (a.exists() || b.exists()) return zrsp::platform::SameFile(a.status, b.status);
    return !a.resolved.empty() && a.resolved == b.resolved;
}

void OutputGuard::RefuseInput(const Entry& out, const std::string& name) const {
    // An input that does not exist fails when it is read, with its own message.
    for (const Entry& in : inputs_)
        if (in.exists() && Same(out, in)) {
            // A `>` onto the recording has emptied it before the tool began:
            // say so, or the user looks for the fault in the recording.
            const bool emptied = out.resolved == "-" && in.status.size == 0;
            throw ToolError(
                kExitUsage,
                name + " is the input " + in.label +
                    (emptied ? ", empty now (a shell's > empties the file before zrsp starts)"
                             : "") +
                    ": refusing to write over it");
        }
}

ClaimedOutput OutputGuard::Claim(const std::string& option, const std::string& path) {
    if (path.empty())
        throw ToolError(kExitUsage, (option.empty() ? "" : option + ": ") + "empty output name");
    Entry out = Identify(path, true);
    const std::string name = option.empty() ? out.label : option + " " + path;
    RefuseInput(out, name);
    for (const Entry& earlier : outputs_)
        if (Same(out, earlier))
            throw ToolError(kExitUsage, name + " is the same file as " + earlier.label);
    out.label = name;
    outputs_.push_back(out);
    return ClaimedOutput(path);
}

}  // namespace zrsp_tool
