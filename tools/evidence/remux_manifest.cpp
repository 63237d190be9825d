#include "evidence/remux_manifest.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "output/output_file.h"
#include "text/counts_and_times.h"
#include "text/frame_text.h"

#ifndef ZRSP_TOOL_VERSION
#define ZRSP_TOOL_VERSION "unknown"
#endif

namespace zrsp_tool {

namespace rec = zrsp::recording;

namespace {
std::string Number(uint64_t v) { return std::to_string(v); }
std::string Seconds(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(us) / 1e6);
    return text;
}
std::string OptionalText(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : "null";
}
std::string Utc(const std::optional<int64_t>& us) {
    return us ? JsonString(UtcTextExact(*us)) : "null";
}
}  // namespace

void WriteManifest(const ClaimedOutput& manifest, const std::vector<std::string>& commandLine,
                   const std::string& input, const std::string& output,
                   zrsp::remux::Container container, const ManifestCut& asked,
                   const zrsp::remux::RemuxResult& r) {
    uint64_t inputSize = 0, outputSize = 0;
    const std::string inputSha = Sha256OfFile(input, &inputSize);
    const std::string outputSha = Sha256OfFile(output, &outputSize);
    const rec::Stats& st = r.stats;
    std::string out = "{\n  \"schema\": \"zrsp-remux-manifest/1\",\n";
    out += "  \"tool\": {\"name\": \"zrsp\", \"version\": " + JsonString(ZRSP_TOOL_VERSION) +
           ", \"commandLine\": [";
    for (size_t i = 0; i < commandLine.size(); ++i)
        out += (i ? ", " : "") + JsonString(commandLine[i]);
    out += "]},\n";
    out += "  \"input\": {\"path\": " + JsonString(input) + ", \"size\": " + Number(inputSize) +
           ", \"sha256\": " + JsonString(inputSha) + "},\n";
    out += "  \"output\": {\"path\": " + JsonString(output) +
           ", \"container\": " + JsonString(zrsp::remux::ContainerName(container)) +
           ", \"size\": " + Number(outputSize) + ", \"sha256\": " + JsonString(outputSha) +
           ", \"creationTime\": " + Utc(r.creationUtcUs) + "},\n";
    out += "  \"segments\": [";
    for (size_t i = 0; i < r.segments.size(); ++i) {
        const rec::Segment& s = r.segments[i];
        out += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(s.index) +
               ", \"start\": " + Seconds(s.startUs) + ", \"end\": " + Seconds(s.endUs) +
               ", \"startUtc\": " + Utc(s.startUtcUs) + ", \"endUtc\": " + Utc(s.endUtcUs) +
               ", \"gapBefore\": " + Seconds(s.gapBeforeUs) +
               ", \"videoFrames\": " + Number(s.videoFrames) +
               ", \"audioFrames\": " + Number(s.audioFrames) + "}";
    }
    out += r.segments.empty() ? "],\n" : "\n  ],\n";
    out += "  \"gaps\": " + Number(st.gaps) + ",\n";
    out += "  \"losses\": {\"damagedFrames\": " + Number(st.damagedFrames) +
           ", \"droppedFrames\": " + Number(st.droppedFrames) +
           ", \"lostBlocks\": " + Number(st.lostBlocks) +
           ", \"lostFrames\": " + Number(st.lostFrames) +
           ", \"skippedFrames\": " + Number(st.skippedFrames) +
           ", \"bytesInNoFrame\": " + Number(st.BytesInNoFrame()) +
           ", \"truncated\": " + (st.truncated ? "true" : "false") +
           ", \"partialFramesLeftOut\": " + Number(r.partialLeftOut) + "},\n";
    out += "  \"cut\": {\"asked\": {\"from\": " + OptionalText(asked.from) +
           ", \"to\": " + OptionalText(asked.to) +
           ", \"duration\": " + OptionalText(asked.duration) +
           "}, \"made\": {\"start\": " + Seconds(r.startUs) +
           ", \"duration\": " + Seconds(r.durationUs) + "}}\n}\n";
    // Through the tool's own writer, as every output: complete under its
    // name or not there, and removed on an interrupt.
    try {
        OutputFile file(manifest);
        file.Write(out);
        file.Commit();
    } catch (const ToolError&) {
        throw ToolError(kExitWrite, manifest.path() + ": the manifest could not be written");
    }
}

}  // namespace zrsp_tool
