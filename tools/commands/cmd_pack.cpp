/*
 * Turns the command line into a PackJob and hands it to the packer that --format selects, which
 * writes the stream. RunPack first checks how the options fit together, then claims the output,
 * fills the job and opens the inputs, and makes the OutputFile last, so a bad argument is found
 * before any packing. The table behind Packers() also supplies the ids and descriptions in the
 * help and in error messages. Packers with timed blocks ask for more: the video's size in advance,
 * and times that fit a 32-bit clock.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/utc_time.h"
#include "commands/commands.h"
#include "pack/packers.h"
#include "pack/spooled_source.h"
#include "zrsp/mpeg4_headers.h"
#include "zrsp/platform/calendar.h"

namespace zrsp_tool {

namespace {
// The ids offered: "1,3,4,5,6" or "1, 3, 4, 5 or 6".
std::string Ids(const char* separator, const char* last) {
    // The last id is preceded by last instead of separator, which lets one function serve both the
    // help and the error messages. The table's elements are pointers, so comparing p with the
    // final one finds the end.
    std::string out;
    const PackerRange packers = Packers();
    for (const Packer* p : packers) {
        if (!out.empty()) out += p == *(packers.end() - 1) ? last : separator;
        out += std::to_string(p->format);
    }
    return out;
}

// The help's --format lines, "1 elementary stream, 3 magic-framed, ...",
// wrapped within 80 columns in the column of the options' descriptions.
std::string FormatLines() {
    // kColumn has to agree with the column in which Help writes the other descriptions by hand.
    constexpr size_t kColumn = 23, kWidth = 80;
    std::string out = "  --format N";
    out.resize(kColumn, ' ');
    std::string line;
    const PackerRange packers = Packers();
    for (const Packer* p : packers) {
        std::string item = std::to_string(p->format) + " " + p->what;
        if (p != *(packers.end() - 1)) item += ",";
        // The 1 is the blank that joins the item to the line, and exactly 80 columns still fit: 23
        // + 50 + 1 + 6 stays, one character more wraps. An item on an empty line is taken whatever
        // its length, so no blank line can arise. The final line is still pending after the loop
        // and is added at the return.
        if (!line.empty() && kColumn + line.size() + 1 + item.size() > kWidth) {
            out += line + "\n" + std::string(kColumn, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    return out + line + "\n";
}

// A function and not a constant because the ids and format descriptions are taken from Packers()
// when it is called.
std::string Help() {
    return "usage: zrsp pack --format {" + Ids(",", ",") +
           "} --video ES [--audio RAW --audio-encoding N "
           "--audio-rate-code N]\n"
           "                 [--fps N] [--start UTC-TIME] [--first-block N] [--block-time WHICH]\n"
           "                 [--tail-padding BYTE] OUT\n"
           "\n"
           "Wraps an MPEG-4 visual elementary stream (and raw audio) into a stream of\n"
           "the chosen format. The stream is cut at its VOPs; key frames begin at their\n"
           "video object start code 00 00 01 00. Audio is cut into 40 ms blocks and\n"
           "interleaved with the video by time.\n"
           "\n" +
           FormatLines() +
           "  --video ES           the elementary stream (\"-\" for stdin); optional for format 6\n"
           "  --audio RAW          raw audio bytes\n"
           "  --audio-encoding N   the audio header's encoding byte (0-255; 7 means 8-bit "
           "samples)\n"
           "  --audio-rate-code N  the audio header's rate code (1 4000, 2 8000, 3 11025, 4 "
           "16000,\n"
           "                       5 20000, 6 22050, 7 32000, 8 44100, 9 48000 Hz)\n"
           "  --fps N              frame rate stated in the headers (0-31); default: decoded\n"
           "                       from the layer header, or from the VOP times\n"
           "  --start UTC-TIME     format 5: time of the first block, YYYY-MM-DDTHH:MM:SS[Z]\n"
           "                       or seconds since 1970 (default 2000-01-01T00:00:00Z)\n"
           "  --first-block N      format 5: sequence number of the first video block\n"
           "                       (0 to 4294967295, default 1; the numbers wrap to 0 after\n"
           "                       the largest), so that two streams can be joined as one\n"
           "  --block-time WHICH   format 5: the decode time that stamps each block: of the\n"
           "                       frame its first byte belongs to (first-byte, the default)\n"
           "                       or of the first frame that begins in it (first-frame)\n"
           "  --tail-padding BYTE  format 5: fill the last block behind the stream's end with\n"
           "                       BYTE (0-255, e.g. 0 or 0xFF) instead of zeros in front\n"
           "  OUT                  the stream to write (\"-\" for stdout)\n";
}

constexpr int64_t kDefaultStart = 946684800;  // 2000-01-01T00:00:00Z
constexpr int64_t kLatestStart = 0xFFFFFFFF;  // timestamps are unsigned 32-bit

// Accepts two forms. Digits alone are seconds since 1970, so 20240131 is a count of seconds and
// not a date; everything else has to be a date with a time.
int64_t ParseStart(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<int64_t>(ParseNumber("--start", text, 0, kLatestStart));
    std::tm tm = {};
    char tail[4] = {};
    // The T or blank is matched but not counted, so six fields make a complete time. The tail
    // takes up to three characters behind the seconds: n is 7 when something is there, and only
    // "Z" passes, so an offset such as +01 is refused.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%3s", &tm.tm_year,
                              &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, tail);
    const std::string rest = tail;
    if (n < 6 || (n == 7 && rest != "Z") || !DayExists(tm.tm_year, tm.tm_mon, tm.tm_mday) ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        throw ToolError(kExitUsage,
                        "--start: expected YYYY-MM-DDTHH:MM:SS[Z] (UTC), got '" + text + "'");
    // std::tm counts years from 1900 and months from 0. The shift must follow the check above,
    // which works on the numbers as typed.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const int64_t seconds = zrsp::platform::UtcSeconds(tm);
    // The digits-only form got its bounds from ParseNumber; a date can only be checked once it is
    // converted.
    if (seconds < 0 || seconds > kLatestStart)
        throw ToolError(kExitUsage,
                        "--start: " + text + " lies outside 1970-01-01 to 2106-02-07T06:28:15");
    return seconds;
}

// The rate code is the index into the table. Code 0 and codes above 9 give 8000 Hz instead of an
// error, and block size and audio length are then computed from that rate.
uint32_t SampleRateOf(uint8_t rateCode) {
    static const uint32_t kRates[] = {8000,  4000,  8000,  11025, 16000,
                                      20000, 22050, 32000, 44100, 48000};
    return rateCode < 10 ? kRates[rateCode] : 8000;
}

// The blocks' clock counts seconds in 32 bits: a stream that would run past
// its last second is refused, rather than dated in 1970 from there on. The
// audio's length is known from its size where the input tells it; the
// video's shows as it is packed (PackTimedBlocks checks every stamp).
void CheckBlockClock(const PackJob& job) {
    if (!job.audio) return;
    const std::optional<uint64_t> bytes = job.audio->source->Size();
    // An empty track must leave here, since *bytes - 1 would wrap round to a huge size.
    if (!bytes || *bytes == 0) return;
    // Measures to the last byte, not to the end, so a track filling its last second exactly is not
    // counted into the next. 16000 bytes at 8000 Hz and one byte a sample give 15999 / 8000 =
    // 1.999875, which floor turns into 1; 16000 would give 2.
    const double end =
        static_cast<double>(*bytes - 1) / (job.audio->sampleRate * job.audio->bytesPerSample);
    if (job.startTime + static_cast<int64_t>(std::floor(end)) > kLatestBlockSecond)
        throw BlockClockOverrun(end);
}
}  // namespace

int RunPack(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, {{"--format", true},
                                               {"--video", true},
                                               {"--audio", true},
                                               {"--audio-encoding", true},
                                               {"--audio-rate-code", true},
                                               {"--fps", true},
                                               {"--start", true},
                                               {"--first-block", true},
                                               {"--block-time", true},
                                               {"--tail-padding", true}});
    if (parsed.Has("--help")) {
        std::fputs(Help().c_str(), stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1)
        throw ToolError(kExitUsage, "pack needs exactly one OUT (see zrsp pack --help)");
    if (!parsed.Has("--format"))
        throw ToolError(kExitUsage, "pack needs --format {" + Ids(",", ",") + "}");
    // Compared as text with the ids, so "05" is not taken for 5, and input that is no number ends
    // in the same message.
    const std::string formatText = parsed.Value("--format");
    const Packer* packer = nullptr;
    for (const Packer* p : Packers())
        if (formatText == std::to_string(p->format)) packer = p;
    if (packer == nullptr)
        throw ToolError(kExitUsage,
                        "--format: expected " + Ids(", ", " or ") + ", got '" + formatText + "'");
    if (!parsed.Has("--video") && !(packer->audioAlone && parsed.Has("--audio")))
        throw ToolError(kExitUsage, "pack needs --video ES (format 6 may carry --audio alone)");
    const bool hasAudio = parsed.Has("--audio");
    // Each of the three must be present exactly when the others are, so an encoding or rate code
    // without --audio is refused too.
    if (hasAudio != parsed.Has("--audio-encoding") || hasAudio != parsed.Has("--audio-rate-code"))
        throw ToolError(kExitUsage, "--audio, --audio-encoding and --audio-rate-code go together");
    if (parsed.Has("--video") && hasAudio && parsed.Value("--video") == "-" &&
        parsed.Value("--audio") == "-")
        throw ToolError(kExitUsage, "only one input can be read from stdin");

    // Only inputs really given are listed for the guard, which compares OUT with them before any
    // of them is opened.
    std::vector<std::string> inputs;
    if (parsed.Has("--video")) inputs.push_back(parsed.Value("--video"));
    if (hasAudio) inputs.push_back(parsed.Value("--audio"));
    const ClaimedOutput target = OutputGuard(inputs).Claim("", parsed.positionals[0]);

    PackJob job;
    job.startTime = parsed.Has("--start") ? ParseStart(parsed.Value("--start")) : kDefaultStart;
    if (parsed.Has("--first-block"))
        job.firstBlock = static_cast<uint32_t>(
            ParseNumber("--first-block", parsed.Value("--first-block"), 0, 0xFFFFFFFF));
    if (parsed.Has("--block-time")) {
        const std::string& which = parsed.Value("--block-time");
        // first-byte needs no assignment, as it is the job's default; it is named only so that
        // other words can be refused.
        if (which == "first-frame")
            job.blockTime = PackJob::BlockTime::kFirstFrameStart;
        else if (which != "first-byte")
            throw ToolError(kExitUsage, "--block-time: expected first-byte or first-frame, got '" +
                                            which + "'");
    }
    if (parsed.Has("--tail-padding")) {
        const std::string& text = parsed.Value("--tail-padding");
        // At most four characters leave one or two hex digits, so the value fits a byte: 0xFF
        // gives 255. A bare "0x" or a longer number goes on to ParseNumber with its range of 0 to
        // 255.
        const bool hex =
            text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0);
        if (hex && text.size() <= 4 &&
            text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
            job.tailPadding = static_cast<uint8_t>(std::stoul(text.substr(2), nullptr, 16));
        else
            job.tailPadding = static_cast<uint8_t>(ParseNumber("--tail-padding", text, 0, 255));
    }
    // The packer's timedBlocks flag decides, not the format's number. Elsewhere the options are
    // refused, so they cannot be given without effect.
    if ((parsed.Has("--block-time") || parsed.Has("--tail-padding")) && !packer->timedBlocks)
        throw ToolError(kExitUsage, "--block-time and --tail-padding are for format 5");
    // Empty means that no rate was given, which is different from a given 0.
    std::optional<uint32_t> fps;
    if (parsed.Has("--fps"))
        fps = static_cast<uint32_t>(ParseNumber("--fps", parsed.Value("--fps"), 0, 31));
    if (hasAudio) {
        AudioTrack audio;
        audio.encoding = static_cast<uint8_t>(
            ParseNumber("--audio-encoding", parsed.Value("--audio-encoding"), 0, 255));
        audio.rateCode = static_cast<uint8_t>(
            ParseNumber("--audio-rate-code", parsed.Value("--audio-rate-code"), 0, 255));
        audio.sampleRate = SampleRateOf(audio.rateCode);
        audio.bytesPerSample = audio.encoding == 7 ? 1 : 2;
        // 25 blocks a second make the 40 ms of each: 8000 Hz at 2 bytes gives 16000 / 25 = 640
        // bytes. All rates in SampleRateOf divide by 25 without remainder, so no samples drift out
        // of step.
        audio.blockSize = audio.sampleRate * audio.bytesPerSample / 25;
        audio.source = zrsp::recording::OpenFileSource(parsed.Value("--audio"));
        job.audio = std::move(audio);
    }
    if (parsed.Has("--video")) {
        const std::string& path = parsed.Value("--video");
        auto source = zrsp::recording::OpenFileSource(path);
        // Format 5 pads the stream to whole blocks, which takes its size
        // before the first block: a pipe is held in a temporary file.
        if (packer->timedBlocks && !source->Size())
            source = SpoolToTemporaryFile(std::move(source));
        // Must be asked before the next line moves the source away. A source that cannot tell its
        // size leaves 0.
        job.streamSize = source->Size().value_or(0);
        job.video.emplace(std::move(source), path, fps, packer->statesFrameRate);
    }

    // Done before the OutputFile is made, so a track known to be too long is refused before
    // packing starts.
    if (packer->timedBlocks) CheckBlockClock(job);
    OutputFile out(target);
    packer->pack(job, &out);
    // Reached only when the packer returns normally; an exception from it skips the commit.
    out.Commit();
    return kExitOk;
}

}  // namespace zrsp_tool
