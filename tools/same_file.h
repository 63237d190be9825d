// Whether two command-line names (paths, or "-" for stdin/stdout) are one
// file: the same device and inode. Writing a file over the one being read
// would destroy the input before it is read.
#pragma once

#include <string>

namespace zrsp_tool {

// `input` names a file read ("-": stdin), `output` one written ("-": stdout).
// False when either does not exist yet.
bool SameFile(const std::string& input, const std::string& output);

}  // namespace zrsp_tool
