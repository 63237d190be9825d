// The one check every command that writes makes before it writes anything:
// no output may be an input or another output. Without it a slip of the
// keyboard ("report rec.bin -o rec.bin", "info rec.bin >> rec.bin")
// replaces a recording with a page or appends text to it.
//
// How a command uses it:
//
//     OutputGuard guard(inputs);                      // every file it reads
//     ClaimedOutput video = guard.Claim("--video", path);
//     ...                                             // read, check, decide
//     OutputFile out(video);                          // nothing else opens one
//
// - The constructor takes every input the command reads ("-" is standard
//   input) and refuses at once when standard output is one of them: the shell
//   opened it with "> input" or ">> input", and whatever the command printed
//   there, data or notes, would land in the recording.
// - Claim(option, path) refuses `path` when it is an input, or an output
//   claimed before from this guard; "-" is standard output, and two claims of
//   it are refused too (their bytes would interleave). `option` names the
//   output in the message ("--video"; empty for a positional OUT). Claim
//   every output before writing any, where the names are known; a name made
//   up later (a further audio run) is claimed when it comes up.
// - A refusal is a ToolError with kExitUsage and a one-line message; since
//   OutputFile can only be opened from a ClaimedOutput, nothing was written.
//
// Files are the same when they have the same device and inode (file index on
// Windows), so hard links, symbolic links, "." and ".." spellings, and on
// Windows names that differ in letter case are all caught. A name not yet
// created is compared by its resolved directory and its last part (letter
// case folded on Windows). Only regular files count: a terminal, a pipe or
// /dev/null may well be both read and written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zrsp/platform/file_identity.h"

namespace zrsp_tool {

// An output name that passed the guard; OutputFile opens nothing else.
class ClaimedOutput {
public:
    const std::string& path() const { return path_; }

private:
    friend class OutputGuard;
    explicit ClaimedOutput(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

class OutputGuard {
public:
    explicit OutputGuard(const std::vector<std::string>& inputs);

    ClaimedOutput Claim(const std::string& option, const std::string& path);

private:
    struct Entry {
        std::string label;  // how the message names it
        zrsp::platform::FileStatus status;
        bool exists() const { return status.kind == zrsp::platform::FileKind::kRegular; }
        std::string resolved;  // for a name not yet created; "-" for stdout
    };
    static Entry Identify(const std::string& path, bool output);
    static bool Same(const Entry& a, const Entry& b);
    void RefuseInput(const Entry& out, const std::string& name) const;

    std::vector<Entry> inputs_;
    std::vector<Entry> outputs_;
};

}  // namespace zrsp_tool
