/*
 * Prints one record per frame as an aligned table, a JSON array or CSV, all on stdout. RunFrames
 * picks the style, and ReadStream hands each frame to a lambda that writes the heading before the
 * first record, formats the frame with TableRow or Fields, and stops the read at the limit.
 * CsvHeader and Fields both draw on IntegerFields, which keeps column names and values in the same
 * order. The text goes through an OutputFile that is committed at the end.
 */
#include <cstdio>

#include "commands.h"
#include "common_options.h"
#include "exit_status.h"
#include "frame_text.h"
#include "output_file.h"

namespace zrsp_tool {

namespace {
const char* const kHelp =
    "usage: zrsp frames [--json | --csv] [--keyframes] [--limit N] [--chunk N] FILE\n"
    "\n"
    "One row per frame, in the order the library hands them out: index, offset\n"
    "in the file (where it can be known), media type, key flag, encoding,\n"
    "frame and payload lengths, picture size, frame rate, date and time, and\n"
    "audio parameters. Picture, rate and time are shown for key frames only:\n"
    "the library leaves other frames' fields as an earlier frame set them.\n"
    "\n"
    "  --json               a JSON array, one object per frame with the field\n"
    "                       names of FrameInfo (every field, as the library set it)\n"
    "  --csv                the same fields as comma-separated values\n"
    "  --keyframes          read with ZRSP_GetNextKeyFrame\n"
    "  --limit N            stop after N frames\n";

enum class Style { kTable, kJson, kCsv };

// Each style passes its own word for an unknown offset: "-" in the table, null in JSON and an
// empty cell in CSV.
std::string OffsetText(const FrameContext& context, const char* unknown) {
    return context.offset ? std::to_string(*context.offset) : unknown;
}

// The column widths here must match the heading line in RunFrames. The buffer holds 255
// characters, and snprintf would cut a longer row together with its line end, so added columns
// need a larger buffer.
std::string TableRow(const FrameInfo& f, const FrameContext& c) {
    const FrameKind kind = KindOf(f);
    // A damaged frame has its own kind, so its media type decides whether the key column applies;
    // for anything that is not video the column stays blank.
    const bool video = kind == FrameKind::kVideo || (kind == FrameKind::kDamaged && f.mediaType == ZRSP_MEDIA_VIDEO);
    // Frames other than key video may carry the rate of an earlier frame, so they show "-" instead
    // of a stale number.
    const std::string rate = IsKeyVideo(f) ? std::to_string(f.frameRate) : "-";
    char row[256];
    std::snprintf(row, sizeof row, "%6llu %10s  %-7s %-3s %3d %8u %8u  %-9s %4s  %-19s  %s\n",
                  static_cast<unsigned long long>(c.index), OffsetText(c, "-").c_str(), KindName(kind),
                  video ? (f.frameSubtype == ZRSP_SUBTYPE_KEY ? "K" : "-") : "", f.encoding, f.frameLength,
                  f.payloadLength, PictureText(f).c_str(), rate.c_str(), TimeText(f, c.format).c_str(),
                  AudioText(f).c_str());
    return row;
}

// A JSON object comes back without separator or line end, because the caller must know whether
// another one precedes it; a CSV row is complete with its line end.
std::string Fields(const FrameInfo& f, const FrameContext& c, Style style) {
    NamedField fields[kIntegerFieldCount];
    IntegerFields(f, fields);
    std::string out;
    if (style == Style::kJson) {
        out = "{\"index\": " + std::to_string(c.index) + ", \"offset\": " + OffsetText(c, "null");
        // Names are inserted without escaping, so they must stay free of quotes and backslashes.
        for (const NamedField& field : fields) out += std::string(", \"") + field.name + "\": " + std::to_string(field.value);
        return out + "}";
    }
    out = std::to_string(c.index) + "," + OffsetText(c, "");
    for (const NamedField& field : fields) out += "," + std::to_string(field.value);
    return out + "\n";
}

// The default FrameInfo serves only to obtain the names; its values are ignored.
std::string CsvHeader() {
    NamedField fields[kIntegerFieldCount];
    IntegerFields(FrameInfo{}, fields);
    std::string out = "index,offset";
    for (const NamedField& field : fields) out += std::string(",") + field.name;
    return out + "\n";
}
}  // namespace

// Returns kExitOk or leaves by ToolError; a read that fails before the first frame has written no
// heading.
int RunFrames(const Args& args) {
    const ParsedArgs parsed =
        ParseArgs(args, WithReadOptions({{"--json", false}, {"--csv", false}, {"--keyframes", false}, {"--limit", true}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kChunkHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1) throw ToolError(kExitUsage, "frames needs exactly one FILE (see zrsp frames --help)");
    if (parsed.Has("--json") && parsed.Has("--csv")) throw ToolError(kExitUsage, "--json and --csv exclude each other");
    ReadOptions options = ReadOptionsFrom(parsed);
    options.keyFramesOnly = parsed.Has("--keyframes");
    const bool limited = parsed.Has("--limit");
    const uint64_t limit = limited ? ParseNumber("--limit", parsed.Value("--limit"), 0, UINT64_MAX / 2) : 0;
    const Style style = parsed.Has("--json") ? Style::kJson : parsed.Has("--csv") ? Style::kCsv : Style::kTable;

    OutputFile out("-");
    // The lambda below checks the limit after writing a frame, so a limit of 0 has to be handled
    // here or one frame would appear. The input is not opened in this case; JSON still gets a
    // valid empty array, the other styles print nothing.
    if (limited && limit == 0) {
        if (style == Style::kJson) out.Write("[]\n");
        out.Commit();
        return kExitOk;
    }
    // The heading is written with the first frame, so that a file that
    // cannot be read leaves nothing on stdout.
    auto heading = [&]() {
        if (style == Style::kCsv) out.Write(CsvHeader());
        if (style == Style::kTable)
            out.Write(" index     offset  type    key enc    frame  payload  picture    fps  time                 audio\n");
        // No line end follows the bracket: the first record brings its own, and with no records
        // the closing "]" makes "[]".
        if (style == Style::kJson) out.Write("[");
    };
    uint64_t shown = 0;
    ReadStream(parsed.positionals[0], options, [&](const FrameInfo& frame, const FrameContext& context) {
        if (shown == 0) heading();
        // The separator goes in front of a record, so no comma trails the last one. Two frames
        // give "[", a line end and the first object, then a comma, a line end and the second
        // object, and finally "]" on its own line.
        if (style == Style::kJson) out.Write(std::string(shown == 0 ? "\n  " : ",\n  ") + Fields(frame, context, style));
        else if (style == Style::kCsv) out.Write(Fields(frame, context, style));
        else out.Write(TableRow(frame, context));
        ++shown;
        // Returning false ends the read. With --limit 2 the first frame leaves shown at 1 and
        // reading goes on; the second makes it 2 and stops.
        return !limited || shown < limit;
    });
    // Reached with shown at 0 when the file was read without error but held no frame; the heading
    // is then still due.
    if (shown == 0) heading();
    if (style == Style::kJson) out.Write(shown == 0 ? "]\n" : "\n]\n");
    out.Commit();
    return kExitOk;
}

}  // namespace zrsp_tool
