/*
 * Reads stdin or a named file through one loop that hides short reads, and reports failures as
 * ToolError with the input status.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exit_status.h"

namespace zrsp_tool {

InputFile::InputFile(const std::string& path) : displayName_(path == "-" ? "stdin" : path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw ToolError(kExitInput, "cannot open " + path + ": " + std::strerror(errno));
        // Set only for a descriptor opened here, so the destructor leaves stdin open.
        ownsFd_ = true;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw ToolError(kExitInput, "cannot read " + displayName_ + ": " + std::strerror(errno));
    // open() with O_RDONLY succeeds on a directory, so this needs a test of its own.
    if (S_ISDIR(st.st_mode)) throw ToolError(kExitInput, displayName_ + " is a directory, not a stream file");
    // Stdin redirected from a regular file gets a size too.
    if (S_ISREG(st.st_mode)) knownSize_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() {
    if (ownsFd_) ::close(fd_);
}

size_t InputFile::Read(uint8_t* buffer, size_t size) {
    size_t filled = 0;
    // A pipe may hand over less than was asked for: 65536 bytes arriving 4096 at a time take 16
    // rounds. A call interrupted by a signal is repeated.
    while (filled < size) {
        const ssize_t n = ::read(fd_, buffer + filled, size - filled);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitInput, "cannot read " + displayName_ + ": " + std::strerror(errno));
        }
        filled += static_cast<size_t>(n);
    }
    return filled;
}

std::string ReadWholeInput(const std::string& path) {
    InputFile in(path);
    std::string all;
    uint8_t buffer[1 << 16];
    for (;;) {
        const size_t n = in.Read(buffer, sizeof buffer);
        if (n == 0) break;
        all.append(reinterpret_cast<const char*>(buffer), n);
    }
    return all;
}

}  // namespace zrsp_tool
