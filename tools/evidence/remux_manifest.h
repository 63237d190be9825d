// zrsp remux --manifest: what was exported, as evidence. The record itself
// is the remux library's (zrsp/remux_manifest.h), which Python writes too;
// the tool gives it the files' SHA-256 and writes it as every output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
