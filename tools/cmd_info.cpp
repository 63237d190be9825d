/*
 * Summarises each named file as readable text or JSON. RunInfo runs ReadStream with a fresh
 * StreamSummary per file, feeds it every frame, finishes it with the read result and passes it to
 * Text or Json. Both of these report the same summary and share Rate, TimeOf, CarriesTime and
 * LayerDiffers, so a change to one of the helpers shows in both forms. A file that fails is
 * reported on stderr and skipped, and the first failure decides the exit status.
 */
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "common_options.h"
#include "exit_status.h"
#include "frame_text.h"
#include "output_file.h"
#include "stream_summary.h"

namespace zrsp_tool {

namespace {
const char* const kHelp =
    "usage: zrsp info [--json] [--chunk N] FILE...\n"
    "\n"
    "For each file: the detected format, counts of video key and non-key\n"
    "frames, audio frames, auxiliary blocks and damaged frames, the picture\n"
    "size and frame rate the stream headers state, the video object layer\n"
    "header decoded by the tool itself (shown beside them where they differ),\n"
    "first and last date and time or time code, bytes read and bytes in no frame.\n"
    "\n"
    "  --json               machine-readable: one object, or an array of objects\n"
    "                       for several files\n";

std::string Picture(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// Prints a rate within 0.0005 of a whole number without decimals and others with three: 25.0 gives
// "25", 24.9997 also "25", and 29.97 gives "29.970". JSON uses the result as a bare number, so it
// must not gain a unit.
std::string Rate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, std::fabs(fps - std::round(fps)) < 0.0005 ? "%.0f" : "%.3f", fps);
    return text;
}

// Only the timed block format gets a date and the UTC mark, as in 2000-01-01T00:00:00Z; the others
// get hours, minutes and seconds alone.
std::string TimeOf(const TimeStamp& t, FormatId format) {
    char text[40];
    if (format == kFormatTimedBlocks)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

// Guards both output forms: for a format not named here, times are not shown even if the summary
// holds some.
bool CarriesTime(FormatId format) {
    return format == kFormatTimedBlocks || format == kFormatElementary || format == kFormatMagic;
}

// A comparison needs both sources; if the layer header or the stated values are absent, nothing
// counts as a difference.
bool LayerDiffers(const StreamSummary& s) {
    if (!s.layer || !s.stated) return false;
    // Both sides are compared as signed 64-bit values, so that a mix of signed and unsigned
    // operands cannot distort the result.
    const bool pictureDiffers = static_cast<int64_t>(s.layer->width) != s.stated->width ||
                                static_cast<int64_t>(s.layer->height) != s.stated->height;
    // The stated rate is a whole number, so the decoded one is rounded first: 29.97 becomes 30 and
    // agrees with a stated 30, while 12.5 becomes 13 and differs from 12. A rate of 0 or less
    // counts as unknown and is not compared.
    const bool rateDiffers = s.layerFrameRate > 0 && std::lround(s.layerFrameRate) != s.stated->frameRate;
    return pictureDiffers || rateDiffers;
}

// Builds one labelled line per fact and leaves out those the summary has no value for, where Json
// mostly writes null.
std::string Text(const std::string& path, const StreamSummary& s) {
    std::string out;
    // Labels are padded to 19 characters, one more than the longest, "bytes in no frame:", so
    // values line up. An empty label gives a continuation line under the previous value.
    auto line = [&](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "%-19s", label);
        out += head + value + "\n";
    };
    line("file:", path);
    line("format:", std::to_string(s.format) + " (" + FormatName(s.format) + ")");
    line("video frames:", std::to_string(s.keyFrames + s.otherFrames) + " (" + std::to_string(s.keyFrames) + " key, " +
                              std::to_string(s.otherFrames) + " other)");
    line("audio frames:", std::to_string(s.audioFrames));
    line("auxiliary blocks:", std::to_string(s.auxiliaryBlocks));
    line("damaged frames:", std::to_string(s.damagedFrames));
    if (s.stated) {
        const std::string varies = s.stated->varies ? " (first key frame; later ones differ)" : "";
        line("picture size:", Picture(s.stated->width, s.stated->height) + " as the stream headers state" + varies);
        line("frame rate:", std::to_string(s.stated->frameRate) + " as the stream headers state");
    }
    if (s.layer) {
        std::string value = Picture(s.layer->width, s.layer->height) + ", time increment resolution " +
                            std::to_string(s.layer->timeIncrementResolution) + ", fixed VOP rate ";
        value += s.layer->fixedVopRate ? "yes (increment " + std::to_string(s.layer->fixedVopTimeIncrement) + ")" : "no";
        // With a fixed VOP rate the number is given as part of the header; otherwise the text says
        // that it came from the VOP times, since such a header does not state it.
        if (s.layerFrameRate > 0)
            value += s.layer->fixedVopRate ? ": " + Rate(s.layerFrameRate) + " fps"
                                           : ": " + Rate(s.layerFrameRate) + " fps from the VOP times";
        line("layer header:", value);
        if (LayerDiffers(s)) line("", "(the layer header differs from what the stream headers state)");
    }
    // Only firstTime is tested before both are dereferenced, so lastTime has to be set whenever
    // firstTime is.
    if (s.firstTime && CarriesTime(s.format)) {
        const char* label = s.format == kFormatTimedBlocks ? "date and time:" : "time code:";
        line(label, TimeOf(*s.firstTime, s.format) + " to " + TimeOf(*s.lastTime, s.format));
    }
    if (s.audio) {
        line("audio:", "encoding " + std::to_string(s.audio->encoding) + ", " + std::to_string(s.audio->sampleRate) +
                           " Hz, " + std::to_string(s.audio->bitsPerSample) + " bit, " +
                           std::to_string(s.audio->channels) + " channel, " + std::to_string(s.audio->payloadBytes) +
                           " bytes" + (s.audio->varies ? " (first frame; later ones differ)" : ""));
    }
    line("bytes read:", std::to_string(s.bytesRead));
    line("bytes in no frame:", std::to_string(s.BytesInNoFrame()));
    return out;
}

// Returns one object without a final line end, because RunInfo places the separators between
// objects.
std::string Json(const std::string& path, const StreamSummary& s) {
    std::string out = "{\n";
    // The value is inserted as it stands: text has to pass through JsonString first, while
    // numbers, true, false and null go in bare. Each member ends with a comma, so this helper
    // cannot write the last one.
    auto field = [&](const char* name, const std::string& value) {
        out += std::string("  \"") + name + "\": " + value + ",\n";
    };
    auto number = [](uint64_t v) { return std::to_string(v); };
    field("file", JsonString(path));
    field("formatId", std::to_string(s.format));
    field("format", JsonString(FormatName(s.format)));
    field("videoKeyFrames", number(s.keyFrames));
    field("videoOtherFrames", number(s.otherFrames));
    field("audioFrames", number(s.audioFrames));
    field("auxiliaryBlocks", number(s.auxiliaryBlocks));
    field("damagedFrames", number(s.damagedFrames));
    if (s.stated) {
        field("width", std::to_string(s.stated->width));
        field("height", std::to_string(s.stated->height));
        field("frameRate", std::to_string(s.stated->frameRate));
        field("pictureVaries", s.stated->varies ? "true" : "false");
    } else {
        // The keys stay present with null, so a reader can tell "not stated" from a size of 0.
        field("width", "null");
        field("height", "null");
        field("frameRate", "null");
    }
    if (s.layer) {
        out += "  \"layerHeader\": {\"width\": " + std::to_string(s.layer->width) +
               ", \"height\": " + std::to_string(s.layer->height) +
               ", \"timeIncrementResolution\": " + std::to_string(s.layer->timeIncrementResolution) +
               ", \"fixedVopRate\": " + (s.layer->fixedVopRate ? "true" : "false") +
               ", \"fixedVopTimeIncrement\": " + std::to_string(s.layer->fixedVopTimeIncrement) +
               ", \"frameRate\": " + (s.layerFrameRate > 0 ? Rate(s.layerFrameRate) : "null") +
               ", \"differs\": " + (LayerDiffers(s) ? "true" : "false") + "},\n";
    } else {
        field("layerHeader", "null");
    }
    const bool times = s.firstTime && CarriesTime(s.format);
    field("firstTime", times ? JsonString(TimeOf(*s.firstTime, s.format)) : "null");
    field("lastTime", times ? JsonString(TimeOf(*s.lastTime, s.format)) : "null");
    if (s.audio) {
        out += "  \"audio\": {\"encoding\": " + std::to_string(s.audio->encoding) +
               ", \"sampleRate\": " + std::to_string(s.audio->sampleRate) +
               ", \"bitsPerSample\": " + std::to_string(s.audio->bitsPerSample) +
               ", \"audioChannels\": " + std::to_string(s.audio->channels) +
               ", \"payloadBytes\": " + std::to_string(s.audio->payloadBytes) +
               ", \"varies\": " + (s.audio->varies ? "true" : "false") + "},\n";
    } else {
        field("audio", "null");
    }
    field("bytesRead", number(s.bytesRead));
    // Must remain the last member: it is written by hand without the comma that field would add.
    // New members belong above it.
    out += "  \"bytesInNoFrame\": " + number(s.BytesInNoFrame()) + "\n}";
    return out;
}
}  // namespace

// Returns the status of the first file that failed, or kExitOk; usage errors and write errors
// leave as ToolError.
int RunInfo(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, WithReadOptions({{"--json", false}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kChunkHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.empty()) throw ToolError(kExitUsage, "info needs at least one FILE (see zrsp info --help)");
    const ReadOptions options = ReadOptionsFrom(parsed);
    const bool json = parsed.Has("--json");
    // Depends on how many files were named, not on how many could be read, so the shape of the
    // JSON does not change when one of them fails.
    const bool several = parsed.positionals.size() > 1;

    OutputFile out("-");
    int status = kExitOk;
    size_t written = 0;
    if (json && several) out.Write("[\n");
    for (const std::string& path : parsed.positionals) {
        // A new summary per file keeps counts from running over into the next one.
        StreamSummary summary;
        try {
            const ReadResult result = ReadStream(path, options, [&](const FrameInfo& frame, const FrameContext& context) {
                summary.Add(frame, context);
                return true;
            });
            // Output is written only after this point, so a file that fails midway leaves no
            // partial report.
            summary.Finish(result);
        } catch (const ToolError& error) {
            // One bad file does not hide the others; the first failure sets the status.
            if (error.status() == kExitWrite) throw;
            std::fprintf(stderr, "zrsp: %s\n", error.what());
            if (status == kExitOk) status = error.status();
            // Skipping the increment of written keeps the separators right: the next good file
            // still counts as the first if none came before it.
            continue;
        }
        // The separator precedes every report but the first: a comma in JSON, an empty line in
        // text.
        if (json) out.Write(std::string(written > 0 ? ",\n" : "") + Json(path, summary));
        else out.Write(std::string(written > 0 ? "\n" : "") + Text(path, summary));
        ++written;
    }
    // For several files the array is closed even if all failed, which leaves a valid empty array.
    // For a single file the object gets its line end, and a failed one prints nothing.
    if (json) out.Write(several ? "\n]\n" : written > 0 ? "\n" : "");
    // Committed even when some files failed, so that the reports of the good ones are delivered
    // along with the error status.
    out.Commit();
    return status;
}

}  // namespace zrsp_tool
