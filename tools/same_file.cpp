#include "same_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zrsp_tool {

namespace {
bool Identify(const std::string& name, int standardFd, struct stat* st) {
    if (name == "-") return ::fstat(standardFd, st) == 0;
    return ::stat(name.c_str(), st) == 0;
}
}  // namespace

bool SameFile(const std::string& input, const std::string& output) {
    struct stat in, out;
    if (!Identify(input, STDIN_FILENO, &in) || !Identify(output, STDOUT_FILENO, &out)) return false;
    // A terminal or /dev/null may well be both.
    if (!S_ISREG(in.st_mode)) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace zrsp_tool
