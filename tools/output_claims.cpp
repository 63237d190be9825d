#include "output_claims.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "exit_status.h"

namespace zrsp_tool {

namespace {
// The directory part resolved, the last part kept as written: the name the
// output will be created under, however it was spelt.
std::string ResolvedName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return path;  // creating it will fail and say why
    std::string resolved = real;
    std::free(real);
    return (resolved == "/" ? "" : resolved) + "/" + base;
}
}  // namespace

OutputClaims::OutputClaims(const std::vector<std::string>& inputs) {
    for (const std::string& path : inputs) inputs_.push_back(Identify(path, false));
}

OutputClaims::Entry OutputClaims::Identify(const std::string& path, bool output) {
    Entry e;
    struct stat st;
    bool found;
    if (path == "-") {
        e.label = output ? "standard output" : "standard input";
        found = ::fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) == 0;
    } else {
        e.label = path;
        found = ::stat(path.c_str(), &st) == 0;
        if (!found) e.resolved = ResolvedName(path);
    }
    // Only regular files can be overwritten by mistake: a terminal, a pipe or
    // /dev/null may well be both read and written.
    if (found && S_ISREG(st.st_mode)) {
        e.exists = true;
        e.device = st.st_dev;
        e.inode = st.st_ino;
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
