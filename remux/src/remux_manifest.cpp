/*
 * Builds the JSON text that describes one remux: its tool, input, output, segments, losses and
 * cut. Small helpers turn a number, time or string into a finished JSON value, and ManifestJson
 * appends those values between literal keys and brackets to one growing string. Nothing is kept
 * between calls, and the caller gets the text back, so writing it anywhere is the caller's
 * business.
 */
#include "zrsp/remux_manifest.h"

#include <cstdio>

#include "time_text.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
std::string Number(uint64_t v) { return std::to_string(v); }

// Microseconds become seconds with six decimals, so 1500000 gives 1.500000. The longest int64_t
// result takes 21 characters, which the buffer holds.
std::string Seconds(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(us) / 1e6);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            // Bytes from 0x80 up pass unchanged, so UTF-8 text survives; the unsigned comparison
            // keeps them out of the control branch where char is signed.
            out += c;
        }
    }
    return out + "\"";
}

// An absent value becomes a bare null, which stays distinct from an empty string, written as "".
std::string OptionalText(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : "null";
}

// "2024-03-01T08:30:00Z", with as many digits of a fraction as it has:
// the time exactly as the recording gives it.
std::string Utc(const std::optional<int64_t>& us) {
    if (!us) return "null";
    std::string text = IsoUtc(*us, true);  // "...:00.250000Z"
    // Counted from the end, so a year of more than four digits does not shift it: the tail is the
    // point, six digits and Z.
    const size_t point = text.size() - 8;
    size_t end = text.size() - 1;
    while (end > point + 1 && text[end - 1] == '0') --end;
    // With .250000Z the loop stops after the 5 and leaves .25Z; with .000000Z it stops just behind
    // the point, which must then go too.
    if (end == point + 1) end = point;  // no fraction at all
    return JsonString(text.erase(end, text.size() - 1 - end));
}
}  // namespace

std::string ManifestJson(const ManifestRequest& q, const RemuxResult& r) {
    const rec::Stats& st = r.stats;
    std::string out = "{\n  \"schema\": \"zrsp-remux-manifest/1\",\n";
    out += "  \"tool\": {\"name\": " + JsonString(q.toolName) +
           ", \"version\": " + JsonString(q.toolVersion) + ", \"commandLine\": [";
    for (size_t i = 0; i < q.commandLine.size(); ++i)
        out += (i ? ", " : "") + JsonString(q.commandLine[i]);
    out += "]},\n";
    out += "  \"input\": {\"path\": " + JsonString(q.input.path) +
           ", \"size\": " + Number(q.input.size) + ", \"sha256\": " + JsonString(q.input.sha256) +
           "},\n";
    out += "  \"output\": {\"path\": " + JsonString(q.output.path) +
           ", \"container\": " + JsonString(ContainerName(q.container)) +
           ", \"size\": " + Number(q.output.size) + ", \"sha256\": " + JsonString(q.output.sha256) +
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
    // An empty list closes on its own line as [], without the line break that follows a last
    // segment.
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
    // The request's texts are repeated as given, while the start and duration made come from the
    // result, so the two can differ.
    out += "  \"cut\": {\"asked\": {\"from\": " + OptionalText(q.from) +
           ", \"to\": " + OptionalText(q.to) + ", \"duration\": " + OptionalText(q.duration) +
           "}, \"made\": {\"start\": " + Seconds(r.startUs) +
           ", \"duration\": " + Seconds(r.durationUs) + "}}\n}\n";
    return out;
}

}  // namespace zrsp::remux
