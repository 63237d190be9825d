// The folder that commands writing one file per camera (remux --camera,
// export) write into. It may exist already or not: one that is missing is
// made, its missing parents with it, only once every output in it has been
// claimed, so that a refused command leaves nothing behind. Something there
// that is not a directory is a usage error, before anything is read.
#pragma once

#include <string>

namespace zrsp_tool {

class OutputDirectory {
public:
    // `option` names the argument in messages ("-o"; empty for a positional).
    OutputDirectory(const std::string& option, const std::string& path);

    // The name of a file in it, written as the user wrote the folder.
    std::string FileIn(const std::string& name) const;
    // Makes the folder where it is missing; kExitWrite with the reason where
    // it cannot be made.
    void Create() const;

private:
    std::string path_;  // without trailing separators
};

}  // namespace zrsp_tool
