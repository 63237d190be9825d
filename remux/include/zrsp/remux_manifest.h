// The record of an export, as evidence: the input's and the output's size
// and SHA-256, who wrote it and with what command line, the recording's
// segments, gaps and losses, and the cut asked and made, as JSON (schema
// "zrsp-remux-manifest/1", docs/zrsp.md). One writer for every front end
// (`zrsp remux --manifest`, Python's `zrsp.remux(manifest=)`), so that
// both write the same record of the same export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zrsp/remux.h"

namespace zrsp::remux {

struct ManifestFile {
    std::string path;    // as given
    uint64_t size = 0;   // bytes
    std::string sha256;  // 64 hex digits
};

struct ManifestRequest {
    std::string toolName, toolVersion;
    std::vector<std::string> commandLine;  // as given, the program's name first
    ManifestFile input, output;            // the output as finished
    Container container = Container::kMatroska;
    std::optional<std::string> from, to, duration;  // the cut as given, else null
};

// The manifest's JSON text, ending in a newline. Text is written as given
// (UTF-8), with quotes, backslashes and control characters escaped.
std::string ManifestJson(const ManifestRequest& request, const RemuxResult& result);

}  // namespace zrsp::remux
