/*
 * Reads recordings through zrsp::recording and prints a report on each, as aligned text or as
 * JSON. RunInfo calls Read for the files in the order given; Read runs through the packets, then
 * takes the streams, segments and statistics from the recording, and returns it all as a Summary.
 * Text and Json are two renderings of that finished Summary and never go back to the file, so a
 * new fact is gathered in Read first and then added to both. A file that fails with a recording
 * error is reported on stderr and passed over, and the output is committed once, after the last
 * file.
 */
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli/common_options.h"
#include "cli/exit_status.h"
#include "commands/commands.h"
#include "output/output_file.h"
#include "text/counts_and_times.h"
#include "text/frame_text.h"
#include "zrsp/recording.h"

namespace zrsp_tool {

namespace {
namespace rec = zrsp::recording;

// Stops at the command's own option: RunInfo prints kReadHelp directly behind it, so the option
// list goes on there and this text must end with a line break.
const char* const kHelp =
    "usage: zrsp info [--json] [--chunk N] [--skip N] FILE...\n"
    "\n"
    "For each file: the detected format, counts of video key and non-key\n"
    "frames, audio frames, auxiliary blocks, damaged frames and frames written\n"
    "whole although the library marks them (recovered), what the library\n"
    "dropped or lost, the picture size and frame rate from the video object\n"
    "layer header (the stream headers' own beside them where they differ),\n"
    "the date and time or time code of the first and last video frame, the\n"
    "audio and its codec, bytes read and bytes in no frame.\n"
    "\n"
    "  --json               machine-readable: one object, or an array of objects\n"
    "                       for several files\n";

std::string Picture(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string Rate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, std::fabs(fps - std::round(fps)) < 0.0005 ? "%.0f" : "%.3f",
                  fps);
    return text;
}

// Hours are not wrapped at 24. 3725 seconds give 01:02:05: 3725 / 3600 is 1, 3725 / 60 is 62 and
// leaves 2 after % 60, and 3725 % 60 is 5.
std::string TimeCodeText(uint32_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// What info gathers beside the layer's own counts.
struct Summary {
    rec::Format format = rec::Format::kNone;
    std::vector<rec::StreamInfo> streams;
    std::vector<rec::Segment> segments;
    rec::Stats stats;
    // The earliest and latest times met, whatever their order in the file. Read sets both at the
    // first time it sees, so a check of firstUtc also covers lastUtc.
    std::optional<int64_t> firstUtc, lastUtc;
    // The first and last in the order of reading, also set together.
    std::optional<uint32_t> firstTimeCode, lastTimeCode;
    // Indexed by the packets' stream number. After Read it has one entry per stream, 0 where no
    // audio came.
    std::vector<uint64_t> audioBytes;  // by stream
    // Whether the recording has a source for clock time. Without one, the UTC times of the
    // segments are not shown.
    bool wallClock = false;
};

// The time code of a key frame's group of VOP header.
std::optional<uint32_t> TimeCodeOf(const rec::Packet& p) {
    // A key frame without such a header gives no time code, and Read then leaves the range as it
    // is.
    if (auto gov = rec::FindGroupOfVop(p.data, p.size)) return gov->TotalSeconds();
    return std::nullopt;
}

// Gathers the Summary in a single pass. The settings are a copy because RecordingOptionsFor takes
// them by pointer; the caller's own stay as they are for the next file. Settings and progress bar
// both exist before the recording and are destroyed after it, so pointers to them held by its
// options stay valid.
Summary Read(const std::string& path, ReadSettings settings) {
    ProgressBar progress(0);
    auto recording = rec::Recording::Open(path, RecordingOptionsFor(&settings, &progress));
    Summary s;
    rec::Output out;
    while (recording->Next(&out)) {
        // Only packets are looked at in the loop; segments and statistics are asked of the
        // recording at the end.
        if (out.type != rec::OutputType::kPacket) continue;
        const rec::Packet& p = out.packet;
        if (p.type == rec::MediaType::kAudio) {
            // Grows to the highest stream number met so far, with zeros in between: a first audio
            // packet on stream 2 makes three entries, of which the last is counted up.
            if (s.audioBytes.size() <= static_cast<size_t>(p.stream))
                s.audioBytes.resize(static_cast<size_t>(p.stream) + 1);
            s.audioBytes[static_cast<size_t>(p.stream)] += p.size;
            continue;
        }
        // Minimum and maximum, so packets out of time order still give the whole span: times 10,
        // 5, 20 give 5 to 20.
        if (p.utcUs) {
            if (!s.firstUtc || *p.utcUs < *s.firstUtc) s.firstUtc = p.utcUs;
            if (!s.lastUtc || *p.utcUs > *s.lastUtc) s.lastUtc = p.utcUs;
        }
        // Here the order of reading counts, not the size: codes 00:10:00 and then 00:00:05 are
        // reported as from 00:10:00 to 00:00:05.
        if (p.key())
            if (auto code = TimeCodeOf(p)) {
                if (!s.firstTimeCode) s.firstTimeCode = code;
                s.lastTimeCode = code;
            }
    }
    progress.Finish();
    // Taken after the loop because the statistics count what has been read; asked before it, they
    // would not cover the packets.
    s.format = recording->format();
    s.streams = recording->streams();
    s.segments = recording->segments();
    s.stats = recording->stats();
    s.wallClock = recording->clockSource() != rec::ClockSource::kNone;
    // Streams that had no audio packet get their zero here. Text and Json rely on it when they
    // index by stream.index without a check.
    s.audioBytes.resize(s.streams.size());
    return s;
}

// The pointer leads into s and is valid only as long as s is. It is null for a recording without
// video, which both renderings test for. Further video streams are not reported.
const rec::StreamInfo* FirstVideo(const Summary& s) {
    for (const rec::StreamInfo& stream : s.streams)
        if (stream.type == rec::MediaType::kVideo) return &stream;
    return nullptr;
}

double FrameRate(const rec::VideoStreamInfo& v) { return v.frameRate.ToDouble(); }

// The library's fields are 0 where it recognised no key frame.
bool PictureDiffers(const rec::VideoStreamInfo& v) {
    // One stated side above 0 is enough to compare. 704x576 against a stated 704x288 differs;
    // against 0x0 there is nothing to differ from.
    return (v.statedWidth > 0 || v.statedHeight > 0) &&
           (static_cast<int64_t>(v.width) != v.statedWidth ||
            static_cast<int64_t>(v.height) != v.statedHeight);
}

bool RateDiffers(const rec::VideoStreamInfo& v) {
    return v.statedFrameRate > 0 && FrameRate(v) > 0 &&
           std::lround(FrameRate(v)) != v.statedFrameRate;
}

// A stated codec is given by name alone; one that was overridden or guessed also says so, since
// the name then does not come from the recording's own statement.
std::string CodecText(const rec::AudioStreamInfo& a) {
    std::string text = rec::AudioCodecName(a.codec);
    switch (a.decision) {
    case rec::CodecDecision::kStated: break;
    case rec::CodecDecision::kOverridden: text += " (as given)"; break;
    case rec::CodecDecision::kGuessed: {
        // Both bounds belong to the higher word. The word is chosen from the exact value and the
        // number is rounded afterwards, so 0.498 reads "likely, 0.50".
        const char* sure = a.confidence >= 0.5 ? "sure" : a.confidence >= 0.2 ? "likely" : "unsure";
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.2f", a.confidence);
        text += std::string(" (told from the samples: ") + sure + ", " + confidence + ")";
        break;
    }
    }
    return text;
}

// Shows the encoding number from the header beside the codec decided on, as the two need not
// agree. The byte count is handed in because Read sums it from the packets.
std::string AudioText(const rec::StreamInfo& stream, uint64_t bytes) {
    const rec::AudioStreamInfo& a = stream.audio;
    return "encoding " + std::to_string(a.encoding) + ", " + std::to_string(a.sampleRate) +
           " Hz, " + std::to_string(a.bitsPerSample) + " bit, " + std::to_string(a.channels) +
           " channel, " + Bytes(bytes) + " of samples, " + CodecText(a);
}

// Rarer counts, such as recovered, skipped or lost frames, get a line only when above 0, while
// Json writes those even when 0. The order of the calls is the order of the report.
std::string Text(const std::string& path, const Summary& s) {
    std::string out;
    auto line = [&](const char* label, const std::string& value) {
        // Pads the label to 19 columns so that the values line up. A label of 19 characters or
        // more would touch its value, and one over 31 would be cut by the buffer.
        char head[32];
        std::snprintf(head, sizeof head, "%-19s", label);
        out += head + value + "\n";
    };
    const rec::Stats& st = s.stats;
    line("file:", path == "-" ? "standard input" : path);
    line("format:",
         std::to_string(static_cast<int>(s.format)) + " (" + rec::FormatName(s.format) + ")");
    if (st.skippedBytes > 0) line("skipped:", Bytes(st.skippedBytes) + " at the start (--skip)");
    if (st.leadingZeros > 0)
        line("leading zeros:", Bytes(st.leadingZeros) + " skipped before the stream");
    line("video frames:", std::to_string(st.videoKeyFrames + st.videoOtherFrames) + " (" +
                              std::to_string(st.videoKeyFrames) + " key, " +
                              std::to_string(st.videoOtherFrames) + " other)");
    line("audio frames:", std::to_string(st.audioFrames));
    line("auxiliary blocks:", std::to_string(st.auxiliaryBlocks));
    line("damaged frames:", std::to_string(st.damagedFrames));
    if (st.recoveredFrames > 0)
        line("recovered frames:",
             std::to_string(st.recoveredFrames) +
                 " (marked unusable by the library, but whole: extract writes them)");
    if (st.skippedFrames > 0)
        line("skipped frames:", std::to_string(st.skippedFrames) + " before the first key frame");
    if (st.droppedBytes > 0 || st.droppedFrames > 0)
        line("dropped:", Bytes(st.droppedBytes) + " in " + Plural(st.droppedFrames, "frame") +
                             " too large for the library");
    if (st.lostBlocks > 0)
        line("lost blocks:", std::to_string(st.lostBlocks) + " missing from the numbering");
    if (st.lostFrames > 0)
        line("lost frames:", std::to_string(st.lostFrames) + " (" + Bytes(st.lostBytes) + ")");
    if (const rec::StreamInfo* video = FirstVideo(s)) {
        const rec::VideoStreamInfo& v = video->video;
        // The decoded layer header first; the library's fields beside it,
        // read from fixed places in the stream headers, are often wrong.
        const bool layer = v.layer.has_value();
        const bool stated = v.statedWidth > 0 || v.statedHeight > 0;
        // Comes out in one of three forms: "704x576 (layer header", the same followed by the
        // library's fields and perhaps ", which differ", or "704x576 (the library's fields". The
        // parenthesis is closed in the call to line below, so each branch has to leave it open.
        std::string picture =
            Picture(v.width, v.height) + (layer ? " (layer header" : " (the library's fields");
        if (layer && stated)
            picture += std::string("; the library's fields: ") +
                       Picture(v.statedWidth, v.statedHeight) +
                       (PictureDiffers(v) ? ", which differ" : "");
        line("picture size:", picture + ")");
        // 0 is the mark of an unknown rate, as in RateDiffers, and is spelled out here instead of
        // being shown as a number.
        std::string rate = FrameRate(v) > 0 ? Rate(FrameRate(v)) : "unknown";
        if (layer && stated)
            rate += " (the library's field: " + std::to_string(v.statedFrameRate) +
                    (RateDiffers(v) ? ", which differs)" : ")");
        line("frame rate:", rate);
        if (layer) {
            const rec::LayerHeader& l = *v.layer;
            std::string value = Picture(l.width, l.height) + ", time increment resolution " +
                                std::to_string(l.timeIncrementResolution) + ", fixed VOP rate ";
            value += l.fixedVopRate
                         ? "yes (increment " + std::to_string(l.fixedVopTimeIncrement) + ")"
                         : "no";
            // A rate without a fixed VOP rate in the header is labelled as taken from the VOP
            // times, so the reader does not take it for a stated one.
            if (FrameRate(v) > 0)
                value += ": " + Rate(FrameRate(v)) +
                         (l.fixedVopRate ? " fps" : " fps from the VOP times");
            line("layer header:", value);
        }
    }
    // The format decides which kind of time its frames carry, and a format with neither gets no
    // line. The last value is dereferenced on the strength of the first, since Read sets them
    // together.
    const rec::FrameTimeFields frameTime = rec::FrameTimeFieldsOf(s.format);
    if (frameTime == rec::FrameTimeFields::kDateAndTime && s.firstUtc)
        line("date and time:", UtcText(*s.firstUtc) + " to " + UtcText(*s.lastUtc));
    else if (frameTime == rec::FrameTimeFields::kTimeCode && s.firstTimeCode)
        line("time code:", TimeCodeText(*s.firstTimeCode) + " to " + TimeCodeText(*s.lastTimeCode));
    if (!s.segments.empty()) {
        line("segments:", std::to_string(s.segments.size()) + " (" + Plural(st.gaps, "gap") + ")");
        for (const rec::Segment& g : s.segments) {
            char value[160];
            // The casts give %llu the exact type it demands, whatever integer type the counts
            // have.
            std::snprintf(value, sizeof value, "%.3f s to %.3f s, %llu video and %llu audio frames",
                          g.startUs / 1e6, g.endUs / 1e6,
                          static_cast<unsigned long long>(g.videoFrames),
                          static_cast<unsigned long long>(g.audioFrames));
            std::string text = value;
            if (g.startUtcUs && s.wallClock) text += ", from " + UtcText(*g.startUtcUs);
            // The first segment has nothing before it, so the jump is shown from index 1 on.
            // Segments are numbered from 1 in this text but from 0 in the JSON.
            if (g.index > 0) {
                char gap[64];
                std::snprintf(gap, sizeof gap, ", after a jump of %.3f s", g.gapBeforeUs / 1e6);
                text += gap;
            }
            line(("  segment " + std::to_string(g.index + 1) + ":").c_str(), text);
        }
    }
    // Counts the audio streams among themselves, independent of their stream index. The first is
    // labelled "audio:" without a number, the next "audio 2:".
    int audioRuns = 0;
    for (const rec::StreamInfo& stream : s.streams) {
        if (stream.type != rec::MediaType::kAudio) continue;
        ++audioRuns;
        const std::string label =
            audioRuns == 1 ? "audio:" : "audio " + std::to_string(audioRuns) + ":";
        line(label.c_str(), AudioText(stream, s.audioBytes[static_cast<size_t>(stream.index)]));
    }
    // A negative value means there is no drift to report; 0 is a result and is shown.
    if (st.audioDriftUs >= 0) {
        char drift[128];
        std::snprintf(drift, sizeof drift, "%.3f s beyond what its place in the stream tells",
                      st.audioDriftUs / 1e6);
        std::string text = drift;
        if (st.audioReanchors > 0) text += ", anchored anew " + Plural(st.audioReanchors, "time");
        line("audio drift:", text);
    }
    if (st.truncated) {
        // The expected size and the offset may each be missing. With both known the line reads
        // like "the last frame holds 812 of 4096 bytes (video, at byte 90112)".
        const rec::Stats::Truncation& t = *st.truncated;
        std::string text = "the last frame holds " + std::to_string(t.heldBytes);
        text += t.expectedBytes ? " of " + std::to_string(*t.expectedBytes) + " bytes"
                                : " bytes, the rest is cut off";
        text += std::string(" (") + (t.media == rec::MediaType::kVideo ? "video" : "audio");
        if (t.offset) text += ", at byte " + std::to_string(*t.offset);
        text += ")";
        line("truncated:", text);
    }
    if (st.trailingPaddingBytes > 0)
        line("padding:",
             Plural(st.trailingPaddingBytes, "byte") + " behind the last frame, left out of it");
    line("bytes read:", std::to_string(st.bytesRead));
    line("bytes in no frame:", std::to_string(st.BytesInNoFrame()));
    if (st.videoInAudioOnlyAt)
        line("note:", "detected as audio only, but video start codes follow from byte " +
                          std::to_string(*st.videoInAudioOnlyAt) +
                          ": the recording may begin in the middle; try --skip " +
                          std::to_string(*st.videoInAudioOnlyAt));
    return out;
}

// Builds the object by hand in a fixed order. What is unknown is written as null, so a reader
// finds the key all the same; the exceptions are audioDrift and audioReanchors, which are left out
// when the drift is negative.
std::string Json(const std::string& path, const Summary& s) {
    std::string out = "{\n";
    // The value goes in as it stands, so it must already be valid JSON, with strings passed
    // through JsonString. Each field ends with a comma, which is why bytesInNoFrame is appended by
    // hand at the end without one; new fields belong before it.
    auto field = [&](const char* name, const std::string& value) {
        out += std::string("  \"") + name + "\": " + value + ",\n";
    };
    auto number = [](uint64_t v) { return std::to_string(v); };
    const rec::Stats& st = s.stats;
    field("file", JsonString(path));
    field("formatId", std::to_string(static_cast<int>(s.format)));
    field("format", JsonString(rec::FormatName(s.format)));
    field("videoKeyFrames", number(st.videoKeyFrames));
    field("videoOtherFrames", number(st.videoOtherFrames));
    field("audioFrames", number(st.audioFrames));
    field("auxiliaryBlocks", number(st.auxiliaryBlocks));
    field("damagedFrames", number(st.damagedFrames));
    field("recoveredFrames", number(st.recoveredFrames));
    field("skippedFrames", number(st.skippedFrames));
    field("droppedFrames", number(st.droppedFrames));
    field("droppedBytes", number(st.droppedBytes));
    field("lostBlocks", number(st.lostBlocks));
    field("lostFrames", number(st.lostFrames));
    field("leadingZeros", number(st.leadingZeros));
    field("skippedBytes", number(st.skippedBytes));
    const rec::StreamInfo* video = FirstVideo(s);
    if (video) {
        const rec::VideoStreamInfo& v = video->video;
        field("width", std::to_string(v.width));
        field("height", std::to_string(v.height));
        field("frameRate", FrameRate(v) > 0 ? Rate(FrameRate(v)) : "null");
        out += "  \"stated\": {\"width\": " + std::to_string(v.statedWidth) +
               ", \"height\": " + std::to_string(v.statedHeight) +
               ", \"frameRate\": " + std::to_string(v.statedFrameRate) + "},\n";
    } else {
        field("width", "null");
        field("height", "null");
        field("frameRate", "null");
        field("stated", "null");
    }
    if (video && video->video.layer) {
        const rec::LayerHeader& l = *video->video.layer;
        // One flag for picture and rate together, where the text marks each on its own line.
        const bool differs = PictureDiffers(video->video) || RateDiffers(video->video);
        out += "  \"layerHeader\": {\"width\": " + std::to_string(l.width) +
               ", \"height\": " + std::to_string(l.height) +
               ", \"timeIncrementResolution\": " + std::to_string(l.timeIncrementResolution) +
               ", \"fixedVopRate\": " + (l.fixedVopRate ? "true" : "false") +
               ", \"fixedVopTimeIncrement\": " + std::to_string(l.fixedVopTimeIncrement) +
               ", \"differs\": " + (differs ? "true" : "false") + "},\n";
    } else {
        field("layerHeader", "null");
    }
    std::optional<std::string> first, last;
    // The time code is the fallback whenever there is no date and time to give, whereas Text also
    // requires the format to be one with time codes.
    if (rec::FrameTimeFieldsOf(s.format) == rec::FrameTimeFields::kDateAndTime && s.firstUtc)
        first = UtcText(*s.firstUtc), last = UtcText(*s.lastUtc);
    else if (s.firstTimeCode)
        first = TimeCodeText(*s.firstTimeCode), last = TimeCodeText(*s.lastTimeCode);
    field("firstTime", first ? JsonString(*first) : "null");
    field("lastTime", last ? JsonString(*last) : "null");
    std::string audio = "[";
    for (const rec::StreamInfo& stream : s.streams) {
        if (stream.type != rec::MediaType::kAudio) continue;
        const rec::AudioStreamInfo& a = stream.audio;
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.3f", a.confidence);
        // A length above 1 means an entry already follows the opening bracket, so a comma is due.
        // The segments below use the same test.
        audio += std::string(audio.size() > 1 ? ", " : "") +
                 "{\"encoding\": " + std::to_string(a.encoding) +
                 ", \"sampleRate\": " + std::to_string(a.sampleRate) +
                 ", \"bitsPerSample\": " + std::to_string(a.bitsPerSample) +
                 ", \"audioChannels\": " + std::to_string(a.channels) + ", \"payloadBytes\": " +
                 std::to_string(s.audioBytes[static_cast<size_t>(stream.index)]) +
                 ", \"codec\": " + JsonString(rec::AudioCodecName(a.codec)) +
                 ", \"confidence\": " + confidence + "}";
    }
    field("audio", audio + "]");
    std::string segments = "[";
    for (const rec::Segment& g : s.segments) {
        char times[96];
        // Six decimals keep the full microseconds, where the text rounds to milliseconds: 1234567
        // becomes 1.234567.
        std::snprintf(times, sizeof times, "\"start\": %.6f, \"end\": %.6f, \"gapBefore\": %.6f",
                      g.startUs / 1e6, g.endUs / 1e6, g.gapBeforeUs / 1e6);
        // The end's UTC time depends on this flag too, so it is never given without the start's.
        const bool utc = g.startUtcUs && s.wallClock;
        segments +=
            std::string(segments.size() > 1 ? ",\n    " : "\n    ") +
            "{\"index\": " + std::to_string(g.index) + ", " + times +
            ", \"startUtc\": " + (utc ? JsonString(UtcTextMs(*g.startUtcUs)) : "null") +
            ", \"endUtc\": " + (utc && g.endUtcUs ? JsonString(UtcTextMs(*g.endUtcUs)) : "null") +
            ", \"videoFrames\": " + number(g.videoFrames) +
            ", \"audioFrames\": " + number(g.audioFrames) +
            ", \"startOffset\": " + (g.startOffset ? number(*g.startOffset) : "null") + "}";
    }
    // An empty list stays "[]"; otherwise the bracket goes on a line of its own under the entries.
    field("segments", segments + (s.segments.empty() ? "]" : "\n  ]"));
    field("gaps", number(st.gaps));
    if (st.audioDriftUs >= 0) {
        char drift[32];
        std::snprintf(drift, sizeof drift, "%.6f", st.audioDriftUs / 1e6);
        field("audioDrift", drift);
        field("audioReanchors", number(st.audioReanchors));
    }
    field("trailingPaddingBytes", number(st.trailingPaddingBytes));
    if (st.truncated) {
        const rec::Stats::Truncation& t = *st.truncated;
        field("truncated", std::string("{\"media\": ") +
                               (t.media == rec::MediaType::kVideo ? "\"video\"" : "\"audio\"") +
                               ", \"offset\": " + (t.offset ? number(*t.offset) : "null") +
                               ", \"heldBytes\": " + number(t.heldBytes) + ", \"expectedBytes\": " +
                               (t.expectedBytes ? number(*t.expectedBytes) : "null") + "}");
    } else {
        field("truncated", "null");
    }
    field("bytesRead", number(st.bytesRead));
    out += "  \"bytesInNoFrame\": " + number(st.BytesInNoFrame()) + "\n}";
    return out;
}
}  // namespace

int RunInfo(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, WithReadOptions({{"--json", false}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.empty())
        throw ToolError(kExitUsage, "info needs at least one FILE (see zrsp info --help)");
    const ReadSettings settings = ReadSettingsFrom(parsed);
    const bool json = parsed.Has("--json");
    // Counts the files named, not those that succeed: two files of which one fails still give an
    // array, so the shape of the output follows from the command line.
    const bool several = parsed.positionals.size() > 1;

    // Stdout is claimed before any file is read, and the guard gets the inputs to compare it with,
    // so output redirected onto one of them is refused in time.
    OutputFile out(OutputGuard(parsed.positionals).Claim("", "-"));
    int status = kExitOk;
    // Counts reports written, not files tried. Separators go in front of a report, so a failing
    // first file leaves no stray comma or blank line.
    size_t written = 0;
    if (json && several) out.Write("[\n");
    for (const std::string& path : parsed.positionals) {
        Summary summary;
        try {
            summary = Read(path, settings);
        } catch (const rec::Error& error) {
            // One bad file does not hide the others; the first failure sets the status.
            std::fprintf(stderr, "zrsp: %s\n", error.what());
            if (status == kExitOk) status = ExitStatusFor(error.kind());
            continue;
        }
        if (json)
            out.Write(std::string(written > 0 ? ",\n" : "") + Json(path, summary));
        else
            out.Write(std::string(written > 0 ? "\n" : "") + Text(path, summary));
        ++written;
    }
    // The array is closed even when no file could be read, which leaves a valid empty one. A
    // single file that failed writes nothing at all.
    if (json) out.Write(several ? "\n]\n" : written > 0 ? "\n" : "");
    // Reached with failed files as well: the good reports are delivered, and the returned status
    // tells of the first failure.
    out.Commit();
    return status;
}

}  // namespace zrsp_tool
