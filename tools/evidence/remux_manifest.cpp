/*
 * Takes the SHA-256 and size of the input and the output, puts them in one request with the
 * command line, the container and the cut as asked for, and lets the remux library turn that and
 * the result into JSON. The output is read back from disk by its name, so it has to be complete
 * there before this is called.
 */
#include "evidence/remux_manifest.h"

#include "cli/exit_status.h"
#include "evidence/sha256_file.h"
#include "output/output_file.h"
#include "zrsp/remux_manifest.h"

#ifndef ZRSP_TOOL_VERSION
#define ZRSP_TOOL_VERSION "unknown"
#endif

namespace zrsp_tool {

namespace {
zrsp::remux::ManifestFile FileFacts(const std::string& path) {
    zrsp::remux::ManifestFile file;
    file.path = path;
    // Hash and size come from the same pass over the file, so they describe the same bytes.
    file.sha256 = Sha256OfFile(path, &file.size);
    return file;
}
}  // namespace

void WriteManifest(const ClaimedOutput& manifest, const std::vector<std::string>& commandLine,
                   const std::string& input, const std::string& output,
                   zrsp::remux::Container container, const ManifestCut& asked,
                   const zrsp::remux::RemuxResult& result) {
    zrsp::remux::ManifestRequest request;
    request.toolName = "zrsp";
    request.toolVersion = ZRSP_TOOL_VERSION;
    request.commandLine = commandLine;
    request.input = FileFacts(input);
    request.output = FileFacts(output);
    request.container = container;
    request.from = asked.from;
    request.to = asked.to;
    request.duration = asked.duration;
    const std::string text = zrsp::remux::ManifestJson(request, result);
    // Through the tool's own writer, as every output: complete under its
    // name or not there, and removed on an interrupt.
    try {
        OutputFile file(manifest);
        file.Write(text);
        file.Commit();
    } catch (const ToolError&) {
        // Replaces only errors of the writing steps; one thrown while hashing, before the try,
        // keeps its own message and status.
        throw ToolError(kExitWrite, manifest.path() + ": the manifest could not be written");
    }
}

}  // namespace zrsp_tool
