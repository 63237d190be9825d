// zrsp remux --manifest: what was exported, as evidence. The input's size
// and SHA-256, the output's SHA-256, the tool's version and command line,
// the recording's segments, gaps and losses, and the cut asked and made, as
// JSON (schema "zrsp-remux-manifest/1", docs/zrsp.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evidence/sha256_file.h"
#include "output/output_guard.h"
#include "zrsp/remux.h"

namespace zrsp_tool {

struct ManifestCut {
    std::optional<std::string> from, to, duration;  // as given on the command line
};

// Written whole or not at all, to a name claimed from the guard that
// claimed the output.
void WriteManifest(const ClaimedOutput& manifest, const std::vector<std::string>& commandLine,
                   const std::string& input, const std::string& output,
                   zrsp::remux::Container container, const ManifestCut& asked,
                   const zrsp::remux::RemuxResult& result);

}  // namespace zrsp_tool
