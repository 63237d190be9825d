// An input that can only be read once (a pipe) copied to a temporary file,
// so that its size is known before it is read, without holding it in
// memory. The file goes when the source does (and with the process).
#pragma once

#include <memory>

#include "zrsp/byte_source.h"

namespace zrsp_tool {

// Reads `source` to its end. Throws ToolError (kExitWrite) when no
// temporary file can be made or written; read errors are the source's.
std::unique_ptr<zrsp::recording::ByteSource> SpoolToTemporaryFile(
    std::unique_ptr<zrsp::recording::ByteSource> source);

}  // namespace zrsp_tool
