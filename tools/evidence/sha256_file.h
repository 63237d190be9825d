// SHA-256 of a file: the evidence remux --manifest and the report give of
// what they read and wrote.
#pragma once

#include <cstdint>
#include <string>

namespace zrsp_tool {

// The file's SHA-256 as 64 hex digits, and its size; throws when it cannot
// be read.
std::string Sha256OfFile(const std::string& path, uint64_t* size);

}  // namespace zrsp_tool
