// SHA-256 of a file, from Debian's libcrypto where the build found it: the
// evidence remux --manifest and the report give of what they read and wrote.
#pragma once

#include <cstdint>
#include <string>

namespace zrsp_tool {

// Whether this build can hash.
bool ManifestAvailable();
// The file's SHA-256 as 64 hex digits, and its size; throws ToolError when
// it cannot be read (or the build cannot hash).
std::string Sha256OfFile(const std::string& path, uint64_t* size);

}  // namespace zrsp_tool
