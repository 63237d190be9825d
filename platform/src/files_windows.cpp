// Files on Windows: what a name is, and files written. Names are UTF-8
// inside and UTF-16 at the system's interface; failures are errno values.
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "windows_names.h"
#include "zrsp/platform/file_identity.h"
#include "zrsp/platform/writable_file.h"

namespace zrsp::platform {

namespace {
// The errno value that says the same as a Windows error.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return ENOENT;
    // A file that another process holds open or locked reads as a permission failure, as errno has
    // no closer match on every system.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    // All the ways a pipe reports a lost partner become EPIPE, so callers can test for one value
    // as on POSIX systems.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:  // what Wine says of a Unix pipe whose reader left
        return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    // Anything not listed still gives a nonzero value, so a failure is never returned as 0.
    default: return EIO;
    }
}

// Call it directly after the failing function, before another system call can replace the thread's
// last error.
int LastErrno() { return ErrnoOf(::GetLastError()); }

FileStatus StatusOfHandle(HANDLE handle) {
    FileStatus s;
    // Consoles and pipes have no volume or file index, so they are kOther and SameFile never
    // matches them.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        s.kind = FileKind::kOther;
        return s;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // A disk handle that cannot be queried is also kOther: device and node stay 0 and are not
    // compared.
    if (!::GetFileInformationByHandle(handle, &info)) {
        s.kind = FileKind::kOther;
        return s;
    }
    s.kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::kDirectory
                                                              : FileKind::kRegular;
    s.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    s.node = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    s.size = s.kind == FileKind::kRegular
                 ? static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow
                 : 0;
    return s;
}

// A handle that only asks about the file; directories open too.
HANDLE OpenForQuery(const std::string& path) {
    // Access 0 asks for no right to read or write, so a file that others have open can still be
    // queried. Windows opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    return ::CreateFileW(Wide(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Cuts after the last separator or drive colon: "a\b.m4v" gives "a", and a bare name gives ".".
// Scanning bytes works for UTF-8, because these ASCII characters never occur inside a longer
// sequence.
std::string DirectoryOf(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1]) && path[cut - 1] != ':') --cut;
    if (cut == 0) return ".";
    // The dot keeps the path relative to the drive's current directory: "C:" with "\name" added
    // would mean the root instead.
    if (path[cut - 1] == ':') return path.substr(0, cut) + ".";  // "C:name"
    // "C:\name" and "\name" keep their root.
    if (cut == 1 || (cut == 3 && path[1] == ':')) return path.substr(0, cut);
    return path.substr(0, cut - 1);
}

// The counterpart of DirectoryOf, cutting at the same place: "C:name" gives "name", and a path
// ending in a separator gives an empty string.
std::string BaseOf(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1]) && path[cut - 1] != ':') --cut;
    return path.substr(cut);
}
}  // namespace

FileStatus StatusOf(const std::string& path) {
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileStatus s = StatusOfHandle(handle);
    ::CloseHandle(handle);
    return s;
}

FileStatus StatusOfStandardStream(bool output) {
    // A process without that stream gets a null handle, which is reported as kMissing like a name
    // that does not open.
    const HANDLE handle = ::GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
    return StatusOfHandle(handle);
}

std::string RealPath(const std::string& path) {
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring name(MAX_PATH, L'\0');
    // On success the result is the length without the terminator; if the buffer is too small, it
    // is the size needed with it. A result that is not below the buffer's size therefore means a
    // second call with more room.
    DWORD n = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    ::CloseHandle(handle);
    // Covers a failed call and a name that no longer fits at the second attempt.
    if (n == 0 || n >= name.size()) return {};
    // Drops the unused tail first. Of the two prefixes the UNC one must be tested first, because
    // it also begins with the shorter one.
    name.resize(n);
    // "\\?\C:\dir" is "C:\dir", "\\?\UNC\server\share" is "\\server\share".
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0)
        name = L"\\" + name.substr(7);
    else if (name.rfind(L"\\\\?\\", 0) == 0)
        name = name.substr(4);
    return Utf8(name.data(), name.size());
}

std::string ComparableNewName(const std::string& path) {
    // Only the directory is resolved, since the file itself need not exist yet. The result is for
    // comparing names, not for showing or opening them.
    const std::string dir = RealPath(DirectoryOf(path));
    if (dir.empty()) return path;  // creating it will fail and say why
    // The file system ignores letter case: "A.m4v" and "a.M4V" are one file.
    const std::wstring name = Wide(dir + (IsSeparator(dir.back()) ? "" : "\\") + BaseOf(path));
    std::wstring folded(name.size(), L'\0');
    // The invariant locale makes the folding independent of the user's language settings:
    // "C:\Video\a.m4v" becomes "C:\VIDEO\A.M4V". If the mapping fails, the name is returned
    // unfolded.
    const int n = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                 static_cast<int>(name.size()), folded.data(),
                                 static_cast<int>(folded.size()));
    if (n <= 0) return Utf8(name.data(), name.size());
    return Utf8(folded.data(), static_cast<size_t>(n));
}

WritableFile WritableFile::StandardOutput() {
    WritableFile f;
    // owned_ stays false, so the process's own output handle is never closed through this object.
    f.handle_ = reinterpret_cast<intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE));
    return f;
}

int WritableFile::OpenInPlace(const std::string& path, WritableFile* out) {
    const HANDLE handle =
        ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is read before *out is assigned, because that closes any file *out held and could
    // change the last error.
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    *out = WritableFile();
    out->handle_ = reinterpret_cast<intptr_t>(handle);
    out->owned_ = true;
    return 0;
}

int WritableFile::CreateBeside(const std::string& target, WritableFile* out, std::string* path) {
    const std::string dir = DirectoryOf(target);
    // A name no other file has: CREATE_NEW refuses one that exists.
    static unsigned counter = 0;
    // Only a name clash leads to another attempt, and the counter grows each time, so the next
    // name differs even within one clock tick.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        // Process 0x1a2c at tick 0x5f3b10 with counter 0 gives ".zrsp-1a2c-5f3b10-0". Three
        // numbers of eight hex digits make 32 characters with the prefix and dashes, so the buffer
        // suffices.
        std::snprintf(suffix, sizeof suffix, ".zrsp-%lx-%lx-%x",
                      static_cast<unsigned long>(::GetCurrentProcessId()),
                      static_cast<unsigned long>(::GetTickCount()), counter++);
        const std::string name = dir + "\\" + suffix;
        // Others may delete it while it is open: the interrupt handler does.
        const HANDLE handle =
            ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            // Any other error, such as a missing or write-protected directory, would only repeat,
            // so it is returned at once.
            return ErrnoOf(error);
        }
        *out = WritableFile();
        out->handle_ = reinterpret_cast<intptr_t>(handle);
        out->owned_ = true;
        *path = name;
        return 0;
    }
    return EEXIST;
}

int WritableFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large blocks go out in parts of at most 1 GiB: 2.5
        // GiB takes at least three calls.
        const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes, part, &n, nullptr))
            return LastErrno();
        bytes += n;
        size -= n;
    }
    return 0;
}

int WritableFile::Seek(uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)
               ? 0
               : LastErrno();
}

int WritableFile::Truncate() {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER start;
    start.QuadPart = 0;
    // SetEndOfFile cuts the file at the current position, so the pointer must go to the start
    // first; that also places the next write there.
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
        return LastErrno();
    return 0;
}

int WritableFile::SyncToDisk() {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    // FlushFileBuffers on a pipe would wait until the reader has taken everything, and on a
    // console it fails, so both are skipped.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;
    return ::FlushFileBuffers(handle) ? 0 : LastErrno();
}

int WritableFile::Close() {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    const bool owned = owned_;
    // Cleared before closing, so a later Close or the destructor cannot close the same handle
    // value again, which Windows may have given to another object by then.
    handle_ = -1;
    owned_ = false;
    if (owned && !::CloseHandle(handle)) return LastErrno();
    return 0;
}

int MoveOverFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and is reported as EXDEV,
    // instead of turning into a copy that could stop halfway.
    if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return LastErrno();
}

// This works on a file from CreateBeside that is still open, because it was opened with
// FILE_SHARE_DELETE; the name goes away once the last handle is closed.
void RemoveFileQuietly(const char* path) { ::DeleteFileW(Wide(path).c_str()); }

int MakeDirectory(const std::string& path) {
    // An existing name comes back as EEXIST and a missing parent as ENOENT, through ErrnoOf.
    return ::CreateDirectoryW(Wide(path).c_str(), nullptr) ? 0 : LastErrno();
}

}  // namespace zrsp::platform
