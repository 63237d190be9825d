// Exit statuses of zrsp, one per class of failure, so that scripts can tell
// a wrong command line from a bad file or a full disk.
#pragma once

#include <stdexcept>
#include <string>

#include "zrsp/recording_types.h"

namespace zrsp_tool {

enum ExitStatus : int {
    kExitOk = 0,
    kExitInternal = 1,   // a fault of the tool itself (or the library could not allocate)
    kExitUsage = 2,      // bad command line
    kExitInput = 3,      // input missing, unreadable, or a directory
    kExitFormat = 4,     // no known format in the first chunk (empty input included)
    kExitWrite = 5,      // output could not be created or written (disk full, closed pipe)
    kExitBadStream = 6,  // pack: the elementary stream or audio cannot be packed
};

// Carries the one-line message and the exit status up to main().
class ToolError : public std::runtime_error {
public:
    ToolError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

// The status for each kind of failure the recording layer reports.
inline ExitStatus ExitStatusFor(zrsp::recording::ErrorKind kind) {
    switch (kind) {
    case zrsp::recording::ErrorKind::kUsage: return kExitUsage;
    case zrsp::recording::ErrorKind::kInput: return kExitInput;
    case zrsp::recording::ErrorKind::kFormat: return kExitFormat;
    case zrsp::recording::ErrorKind::kOutput: return kExitWrite;
    case zrsp::recording::ErrorKind::kInternal: break;
    }
    return kExitInternal;
}

}  // namespace zrsp_tool
