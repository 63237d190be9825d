// What the tool asks of the operating system, in one place: files written
// whole or not at all, the identity of files, the standard streams, the end
// of the process on an interrupt, UTC calendar conversion and the command
// line. platform_posix.cpp and platform_windows.cpp implement it; nothing
// else in the tool calls the system directly.
//
// Failures are errno values (Windows errors are translated), so that the
// tool's messages read the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zrsp_tool::platform {

// The command line as UTF-8 strings, the program's name first.
std::vector<std::string> Arguments(int argc, char** argv);

// The standard streams carry bytes as they are (no line-end translation),
// whatever they are connected to.
void UseBinaryStandardStreams();

// Interrupts (Ctrl-C, a terminal closed, a termination request) call
// `cleanup` and end the process with status 128 + the signal's number; a
// write to a closed pipe fails with EPIPE instead of ending the process.
// `cleanup` may only call RemoveFileQuietly.
void InstallTerminationHandling(void (*cleanup)());

// Ends the process as a reader closing its pipe ends other tools: quietly,
// after `cleanup`. On POSIX systems by SIGPIPE itself (a shell shows status
// 141), on Windows with status 141, the number scripts see there.
[[noreturn]] void EndAsClosedPipe();

bool StderrIsTerminal();
bool StdoutIsTerminal();

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// What a name or a standard stream is. Two regular files are the same file
// exactly when their `device` and `node` are equal (hard and symbolic links
// included).
struct FileStatus {
    FileKind kind = FileKind::kMissing;
    uint64_t device = 0;
    uint64_t node = 0;
    uint64_t size = 0;  // of a regular file
};
FileStatus StatusOf(const std::string& path);
FileStatus StatusOfStandardStream(bool output);

// The file an existing name leads to, links followed; empty where the name
// cannot be resolved.
std::string RealPath(const std::string& path);

// The name a file not yet created would get: its directory resolved, the
// last part as written, in a form for comparing names (letter case folded
// where the system ignores it); the path itself where the directory cannot
// be resolved.
std::string ComparableNewName(const std::string& path);

// A file open for writing: standard output, an existing device or pipe, or
// a new file beside the one it is to replace.
class WritableFile {
public:
    WritableFile() = default;
    ~WritableFile();  // closes without reporting anything
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    static WritableFile StandardOutput();
    // 0, or the errno value of the failure.
    static int OpenInPlace(const std::string& path, WritableFile* out);
    // A new file in the directory of `target` (so that it can be renamed over
    // it), readable as a new file there would be; its name in *path.
    static int CreateBeside(const std::string& target, WritableFile* out, std::string* path);

    // Each returns 0 or an errno value. Write writes everything.
    int Write(const void* data, size_t size);
    // A regular file only: to an offset from the start, or emptied and back
    // at the start.
    int Seek(uint64_t offset);
    int Truncate();
    // To the disk, not merely to the system; nothing for a pipe or device.
    int SyncToDisk();
    int Close();

private:
    intptr_t handle_ = -1;
    bool owned_ = false;
};

// Puts `from` in the place of `to` in one step, replacing a file there; the
// move itself reaches the disk before it returns where the system allows.
int MoveOverFile(const std::string& from, const std::string& to);

// Removes a file; safe inside InstallTerminationHandling's cleanup.
void RemoveFileQuietly(const char* path);

// Creates a directory whose parent exists. 0, or the errno value of the
// failure (EEXIST where something of that name is there already).
int MakeDirectory(const std::string& path);

// The calendar date and time of seconds since 1970 in UTC; false where the
// system cannot convert it.
bool UtcCalendar(int64_t seconds, std::tm* out);
// Seconds since 1970 of a date and time in UTC (tm_isdst ignored).
int64_t UtcSeconds(std::tm tm);
// A local date and time (tm_isdst ignored) as seconds since 1970: in the
// zone of that IANA name (from the system's zone database), or with no name
// in the machine's own zone. A time the zone skips (the hour clocks jump
// forward) or has twice (the hour they go back) is no time: the answer says
// which.
enum class LocalTime { kFound, kSkipped, kRepeated, kUnknownZone };
LocalTime LocalSeconds(const std::tm& wall, const std::string* zone, int64_t* seconds);
// Seconds east of UTC that the zone of that IANA name keeps at an instant
// (daylight saving time included); nothing for a name the system's zone
// database does not hold, and on systems without one.
std::optional<int> UtcOffsetIn(const std::string& zone, int64_t utcSeconds);

}  // namespace zrsp_tool::platform
