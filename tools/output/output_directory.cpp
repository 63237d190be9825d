/*
 * Checks and creates the folder that output files go into, in two steps. The constructor only
 * looks at the name, so a bad one is refused before anything on disk changes; Create then makes
 * the folder and its missing parents, and does nothing if it already exists.
 */
#include "output/output_directory.h"

#include <cstring>

#include "cli/exit_status.h"
#include "zrsp/platform/file_identity.h"
#include "zrsp/platform/writable_file.h"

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
    // Trailing separators are gone by now, so "out//" is looked up as "out". A missing folder
    // passes, since Create can make it.
    const zrsp::platform::FileKind kind = zrsp::platform::StatusOf(path_).kind;
    if (kind != zrsp::platform::FileKind::kDirectory && kind != zrsp::platform::FileKind::kMissing)
        throw ToolError(kExitUsage,
                        label + " is not a directory: the output is one file per camera in it");
}

std::string OutputDirectory::FileIn(const std::string& name) const {
    // path_ is never empty here, as the constructor throws on that. It ends in a separator only
    // when it is a lone one: "/" gives "/name", not "//name".
    return IsSeparator(path_.back()) ? path_ + name : path_ + "/" + name;
}

void OutputDirectory::Create() const {
    if (zrsp::platform::StatusOf(path_).kind == zrsp::platform::FileKind::kDirectory) return;
    // Missing parents first, as `mkdir -p` makes them; a failure among them
    // shows in the folder's own failure below.
    for (size_t i = 1; i < path_.size(); ++i)
        if (IsSeparator(path_[i]) && !IsSeparator(path_[i - 1])) {
            // Only the first separator of a run ends a parent: "a//b/c" gives "a", then "a//b".
            const std::string parent = path_.substr(0, i);
            if (zrsp::platform::StatusOf(parent).kind == zrsp::platform::FileKind::kMissing)
                zrsp::platform::MakeDirectory(parent);
        }
    const int error = zrsp::platform::MakeDirectory(path_);
    // Looked up again because another process may have made the folder in the meantime, which is
    // no failure.
    if (error != 0 && zrsp::platform::StatusOf(path_).kind != zrsp::platform::FileKind::kDirectory)
        throw ToolError(kExitWrite,
                        "cannot create the directory " + path_ + ": " + std::strerror(error));
}

}  // namespace zrsp_tool
