/*
 * Prints one row per frame of a recording as a table, JSON or CSV. Input is read in chunks and fed
 * to a frame reader, which is emptied of finished frames before it gets more; each frame is turned
 * into text at once and written to stdout. The table shows selected fields in readable form, while
 * JSON and CSV share one list of integer fields. The heading waits for the first frame or the end
 * of the input, so the count of rows shown steers both heading and separators.
 */
#include <cstdio>
#include <vector>

#include "cli/common_options.h"
#include "cli/exit_status.h"
#include "commands/commands.h"
#include "output/output_file.h"
#include "text/frame_text.h"
#include "zrsp/byte_source.h"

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
    "A type with * marks a frame the library calls unusable (payloadLength 0)\n"
    "whose bytes are the stream's own: extract writes it whole.\n"
    "\n"
    "  --json               a JSON array, one object per frame with the field\n"
    "                       names of FrameInfo (every field, as the library set it)\n"
    "  --csv                the same fields as comma-separated values\n"
    "  --keyframes          read with ZRSP_GetNextKeyFrame\n"
    "  --limit N            stop after N frames\n";

enum class Style { kTable, kJson, kCsv };

// The caller picks the word for an offset that is not known: a dash in the table, null in JSON,
// nothing between the commas in CSV.
std::string OffsetText(const LibraryFrame& frame, const char* unknown) {
    return frame.offset ? std::to_string(*frame.offset) : unknown;
}

std::string TableRow(const LibraryFrame& lf, Format format) {
    const FrameInfo& f = *lf.record;
    const bool video = f.mediaType == ZRSP_MEDIA_VIDEO;
    // Other frames get a dash, as their rate may be left from an earlier frame.
    const std::string rate = IsKeyVideo(lf) ? std::to_string(f.frameRate) : "-";
    char row[256];
    // The row is cut at 255 characters if its texts should run longer; snprintf still ends it with
    // a null. The widths have to agree with the heading in RunFrames.
    std::snprintf(row, sizeof row, "%6llu %10s  %-7s %-3s %3d %8u %8u  %-9s %4s  %-19s  %s\n",
                  static_cast<unsigned long long>(lf.index), OffsetText(lf, "-").c_str(),
                  KindName(lf), video ? (f.frameSubtype == ZRSP_SUBTYPE_KEY ? "K" : "-") : "",
                  f.encoding, f.frameLength, f.payloadLength, PictureText(lf).c_str(), rate.c_str(),
                  TimeText(lf, format).c_str(), AudioText(lf).c_str());
    return row;
}

// Gives all integer fields of a frame as a JSON object or a CSV line. The CSV line ends itself,
// but the object does not: the caller has to put a comma between objects and knows only at the
// next one whether it is needed.
std::string Fields(const LibraryFrame& lf, Style style) {
    const FrameInfo& f = *lf.record;
    NamedField fields[kIntegerFieldCount];
    IntegerFields(f, fields);
    std::string out;
    if (style == Style::kJson) {
        out = "{\"index\": " + std::to_string(lf.index) + ", \"offset\": " + OffsetText(lf, "null");
        for (const NamedField& field : fields)
            out += std::string(", \"") + field.name + "\": " + std::to_string(field.value);
        return out + "}";
    }
    out = std::to_string(lf.index) + "," + OffsetText(lf, "");
    for (const NamedField& field : fields) out += "," + std::to_string(field.value);
    return out + "\n";
}

// Takes the names from the same field list as the rows, with an empty FrameInfo whose values are
// not used, so columns and heading keep the same order.
std::string CsvHeader() {
    NamedField fields[kIntegerFieldCount];
    IntegerFields(FrameInfo{}, fields);
    std::string out = "index,offset";
    for (const NamedField& field : fields) out += std::string(",") + field.name;
    return out + "\n";
}
}  // namespace

int RunFrames(const Args& args) {
    const ParsedArgs parsed = ParseArgs(
        args,
        WithReadOptions(
            {{"--json", false}, {"--csv", false}, {"--keyframes", false}, {"--limit", true}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1)
        throw ToolError(kExitUsage, "frames needs exactly one FILE (see zrsp frames --help)");
    if (parsed.Has("--json") && parsed.Has("--csv"))
        throw ToolError(kExitUsage, "--json and --csv exclude each other");
    ReadSettings settings = ReadSettingsFrom(parsed);
    zrsp::recording::ReaderOptions options = ReaderOptionsFor(settings);
    options.keyFramesOnly = parsed.Has("--keyframes");
    const bool limited = parsed.Has("--limit");
    const uint64_t limit =
        limited ? ParseNumber("--limit", parsed.Value("--limit"), 0, UINT64_MAX / 2) : 0;
    const Style style = parsed.Has("--json")  ? Style::kJson
                        : parsed.Has("--csv") ? Style::kCsv
                                              : Style::kTable;

    OutputFile out(OutputGuard(parsed.positionals).Claim("", "-"));
    // A limit of 0 is answered without opening the input. JSON still gives a valid empty array;
    // the table and CSV print nothing, not even a heading.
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
            out.Write(
                " index     offset  type    key enc    frame  payload  picture    fps  time        "
                "         audio\n");
        if (style == Style::kJson) out.Write("[");
    };
    uint64_t shown = 0;
    auto source = zrsp::recording::OpenFileSource(parsed.positionals[0]);
    options.name = source->Name();
    // Has to come before the first read, so that the reader sees the input from the skipped
    // position on.
    if (settings.skip > 0) SkipInput(source.get(), settings.skip);
    zrsp::recording::FrameReader reader(options);
    ProgressBar progress(source->Size().value_or(0));
    std::vector<uint8_t> chunk;
    // Starts at the skipped bytes because progress is measured against the whole size: after
    // --skip 1000 and a first read of 65536 bytes it stands at 66536.
    uint64_t read = settings.skip;
    bool more = true;
    zrsp::recording::ReaderItem item;
    while (more) {
        // Takes out every frame that is ready before more input is fed. Notes come through the
        // same queue and do not count towards the limit.
        while (reader.Next(&item)) {
            if (item.isNote) continue;
            if (shown == 0) heading();
            // The separator goes in front of each object, so none is left over after the last,
            // wherever the loop stops.
            if (style == Style::kJson)
                out.Write(std::string(shown == 0 ? "\n  " : ",\n  ") + Fields(item.frame, style));
            else if (style == Style::kCsv)
                out.Write(Fields(item.frame, style));
            else
                out.Write(TableRow(item.frame, reader.format()));
            ++shown;
            // Leaves the inner loop only; more then ends the outer one before another chunk is
            // read.
            if (limited && shown >= limit) {
                more = false;
                break;
            }
        }
        if (!more || reader.finished()) break;
        const size_t want = settings.chunksGiven ? settings.chunks.Next() : 64 * 1024;
        // The buffer only grows, so chunk sizes that vary do not shrink and refill it each time.
        if (chunk.size() < want) chunk.resize(want);
        const size_t n = source->Read(chunk.data(), want);
        read += n;
        progress.Update(read);
        // An empty read is the end of the input. The loop then goes round again, so frames the
        // reader still held back are written before finished() ends it.
        if (n == 0)
            reader.Finish();
        else
            reader.Feed(chunk.data(), n);
    }
    progress.Finish();
    // An input that was read but held no frame still gets its heading, and in JSON the two
    // brackets together make [].
    if (shown == 0) heading();
    if (style == Style::kJson) out.Write(shown == 0 ? "]\n" : "\n]\n");
    out.Commit();
    return kExitOk;
}

}  // namespace zrsp_tool
