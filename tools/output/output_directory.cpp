#include "output/output_directory.h"

#include <cstring>

#include "cli/exit_status.h"
#include "platform/platform.h"

namespace zrsp_tool {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

OutputDirectory::OutputDirectory(const std::string& option, const std::string& path) : path_(path) {
    const std::string label = option.empty() ? path : option + " " + path;
    if (path.empty())
        throw ToolError(kExitUsage, (option.empty() ? "" : option + ": ") + "empty directory name");
    while (path_.size() > 1 && IsSeparator(path_.back())) path_.pop_back();
    const platform::FileKind kind = platform::StatusOf(path_).kind;
    if (kind != platform::FileKind::kDirectory && kind != platform::FileKind::kMissing)
        throw ToolError(kExitUsage,
                        label + " is not a directory: the output is one file per camera in it");
}

std::string OutputDirectory::FileIn(const std::string& name) const {
    return IsSeparator(path_.back()) ? path_ + name : path_ + "/" + name;
}

void OutputDirectory::Create() const {
    if (platform::StatusOf(path_).kind == platform::FileKind::kDirectory) return;
    // Missing parents first, as `mkdir -p` makes them; a failure among them
    // shows in the folder's own failure below.
    for (size_t i = 1; i < path_.size(); ++i)
        if (IsSeparator(path_[i]) && !IsSeparator(path_[i - 1])) {
            const std::string parent = path_.substr(0, i);
            if (platform::StatusOf(parent).kind == platform::FileKind::kMissing)
                platform::MakeDirectory(parent);
        }
    const int error = platform::MakeDirectory(path_);
    if (error != 0 && platform::StatusOf(path_).kind != platform::FileKind::kDirectory)
        throw ToolError(kExitWrite,
                        "cannot create the directory " + path_ + ": " + std::strerror(error));
}

}  // namespace zrsp_tool
