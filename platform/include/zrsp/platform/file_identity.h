// What a name or a standard stream is, and whether two are one file: the
// check that keeps an output off its input, whatever the spelling of either.
// Names are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <string>

namespace zrsp::platform {

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// Two regular files are the same file exactly when their `device` and `node`
// are equal (hard and symbolic links included); on Windows these are the
// volume's serial number and the file index.
struct FileStatus {
    FileKind kind = FileKind::kMissing;
    uint64_t device = 0;
    uint64_t node = 0;
    uint64_t size = 0;  // of a regular file
};
FileStatus StatusOf(const std::string& path);
FileStatus StatusOfStandardStream(bool output);

// Only regular files count: a terminal, a pipe or a device may well be
// read and written at once.
inline bool SameFile(const FileStatus& a, const FileStatus& b) {
    return a.kind == FileKind::kRegular && b.kind == FileKind::kRegular && a.device == b.device &&
           a.node == b.node;
}

// The file an existing name leads to, links followed; empty where the name
// cannot be resolved.
std::string RealPath(const std::string& path);

// The name a file not yet created would get: its directory resolved, the
// last part as written, in a form for comparing names (letter case folded
// where the system ignores it); the path itself where the directory cannot
// be resolved.
std::string ComparableNewName(const std::string& path);

}  // namespace zrsp::platform
