// zrsp remux: the command line over the remux library.
#include <cstdio>
#include <string>

#include "commands.h"
#include "exit_status.h"

#ifdef ZRSP_HAVE_REMUX
#include "common_options.h"
#include "output_file.h"
#include "progress_bar.h"
#include "report_text.h"
#include "utc_time.h"
#include "zrsp/remux.h"

#include <unistd.h>
#endif

namespace zrsp_tool {

#ifdef ZRSP_HAVE_REMUX
namespace {
namespace rec = zrsp::recording;
namespace remux = zrsp::remux;

// RunRemux prints kReadHelp right after this text, which is why --chunk and --skip are not
// described here. An option added to the list in RunRemux needs its entry here by hand.
const char* const kHelp =
    "usage: zrsp remux [OPTIONS] INPUT OUTPUT\n"
    "\n"
    "Writes the recording as a file that players take, on the recorder's own\n"
    "clock: Matroska (.mkv), MOV (.mov) or MP4 (.mp4), chosen by OUTPUT's\n"
    "extension or -f. \"-\" as OUTPUT writes Matroska to stdout:\n"
    "zrsp remux rec.bin - | ffplay -\n"
    "\n"
    "The video is copied unchanged, key frames flagged, with the times of its\n"
    "VOP headers; the recorder's date is the file's creation_time. Matroska and\n"
    "MOV carry the audio unchanged (G.711 mu-law or A-law, or PCM); MP4 cannot,\n"
    "so there it is transcoded to AAC. In MOV and MP4 gaps in the audio are\n"
    "filled with silence, so that it stays in sync with the video. A pause in\n"
    "the recording stays a pause (or is closed with --gaps close). The output\n"
    "appears under its name only when complete; MP4 and MOV written to a pipe\n"
    "are fragmented.\n"
    "\n"
    "  -f FORMAT            mkv, mov or mp4 (default: by OUTPUT's extension)\n"
    "  --no-audio           video only\n"
    "  --audio-codec CODEC  8-bit audio (encoding 7) is mulaw, alaw or u8, not\n"
    "                       what the samples suggest\n"
    "  --clock-track        a subtitle track showing the recorder's date and time\n"
    "                       (SubRip in Matroska, timed text in MOV and MP4)\n"
    "  --from TIME          start at the key frame at or before TIME\n"
    "  --to TIME            end before TIME; TIME is UTC, YYYY-MM-DDTHH:MM:SS[.ffffff][Z],\n"
    "                       or seconds from the recording's start (90, 12.5)\n"
    "  --gaps keep|close    pauses keep their length (default) or are closed up\n"
    "  --start UTC-TIME     the wall-clock time of the first frame, for formats\n"
    "                       without a clock of their own (1, 4, 6; 3: the date)\n";

// Lets the remux library write into an OutputFile without knowing that type. The sink holds only a
// reference, so the file must outlive it, and committing the file stays with RunRemux.
class OutputFileSink : public remux::OutputSink {
public:
    explicit OutputFileSink(OutputFile& file) : file_(file) {}
    void Write(const uint8_t* data, size_t size) override { file_.Write(data, size); }
    bool CanSeek() const override { return file_.CanSeek(); }
    void Seek(uint64_t offset) override { file_.Seek(offset); }
    // Starting over means truncating what was written. That is offered only where the file can
    // seek, since bytes sent down a pipe cannot be taken back.
    bool CanRestart() const override { return file_.CanSeek(); }
    void Restart() override { file_.Truncate(); }

private:
    OutputFile& file_;
};

// An explicit -f wins over everything else, so "-f mp4" with "-" sends MP4 to stdout. Without it,
// "-" means Matroska, and any other name is judged by its path.
remux::Container ChooseContainer(const ParsedArgs& parsed, const std::string& output) {
    if (parsed.Has("-f")) {
        // An unknown format name is an error even when the output's extension would have been
        // enough.
        if (auto container = remux::ContainerForName(parsed.Value("-f"))) return *container;
        throw ToolError(kExitUsage, "-f: expected mkv, mov or mp4, got '" + parsed.Value("-f") + "'");
    }
    if (output == "-") return remux::Container::kMatroska;
    if (auto container = remux::ContainerForPath(output)) return *container;
    throw ToolError(kExitUsage, "cannot tell the format from the name " + output + ": end it in .mkv, .mov or .mp4, or give -f");
}

// Microseconds become seconds with three decimals: 90500000 gives "90.500 s".
std::string Seconds(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
    return text;
}

// Prints one line for the file, one per track, and then lines for gaps, damage and skipped frames
// only where their counts are above zero. The caller chooses the stream, because stdout may be
// carrying the recording itself.
void PrintSummary(FILE* notes, const std::string& name, remux::Container container, const remux::RemuxResult& r) {
    const rec::Stats& stats = r.stats;
    // A result without a creation time leaves this empty, and the first line then ends after the
    // track count.
    std::string created = r.creationUtcUs ? ", created " + UtcText(*r.creationUtcUs) : "";
    std::fprintf(notes, "%s: %s, %s, %s%s\n", name.c_str(), remux::ContainerName(container), Seconds(r.durationUs).c_str(),
                 Plural(r.tracks.size(), "track").c_str(), created.c_str());
    for (const remux::TrackSummary& t : r.tracks) {
        std::string line = "  " + t.kind + ": " + t.codec;
        if (!t.sourceCodec.empty()) line += " (from " + t.sourceCodec + ")";
        line += ", " + Plural(t.packets, t.kind == "subtitle" ? "cue" : "packet");
        // Sample, silence and overlap counts are printed for audio tracks only; other kinds show
        // their packets or cues.
        if (t.kind == "audio") {
            line += ", " + Plural(t.samples, "sample");
            if (t.silenceSamples > 0) line += " (" + std::to_string(t.silenceSamples) + " of silence in gaps)";
            if (t.trimmedSamples > 0) line += ", " + std::to_string(t.trimmedSamples) + " overlapping left out";
        }
        if (t.placeholders > 0) line += ", " + Plural(t.placeholders, "empty VOP") + " left out";
        std::fprintf(notes, "%s\n", line.c_str());
    }
    if (r.gaps > 0) std::fprintf(notes, "gaps: %s\n", Plural(r.gaps, "gap").c_str());
    if (stats.damagedFrames > 0) std::fprintf(notes, "damaged: %s left out\n", Plural(stats.damagedFrames, "frame").c_str());
    if (stats.skippedFrames > 0)
        std::fprintf(notes, "skipped: %s before the first key frame left out\n", Plural(stats.skippedFrames, "frame").c_str());
    for (const std::string& note : r.notes) std::fprintf(notes, "note: %s\n", note.c_str());
}
}  // namespace

// Settles the options first, then opens input and output, runs the remux, and commits the file
// last. Failures travel as exceptions, so each step can rely on the ones before it having
// succeeded.
int RunRemux(const Args& args) {
    const ParsedArgs parsed = ParseArgs(
        args, WithReadOptions({{"-f", true}, {"--no-audio", false}, {"--audio-codec", true}, {"--clock-track", false},
                               {"--from", true}, {"--to", true}, {"--gaps", true}, {"--start", true}}));
    // Checked before the positionals are counted, so that "zrsp remux --help" works without INPUT
    // and OUTPUT.
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 2) throw ToolError(kExitUsage, "remux needs INPUT and OUTPUT (see zrsp remux --help)");
    const std::string input = parsed.positionals[0];
    const std::string output = parsed.positionals[1];
    const ClaimedOutput target = OutputGuard({input}).Claim("", output);
    // Only "-" is tested: binary container data would otherwise be written straight onto the
    // terminal.
    if (output == "-" && ::isatty(STDOUT_FILENO) == 1)
        throw ToolError(kExitUsage, "stdout is a terminal: pipe the output (| ffplay -) or name a file");

    remux::RemuxOptions options;
    options.container = ChooseContainer(parsed, output);
    options.audio = !parsed.Has("--no-audio");
    options.clockTrack = parsed.Has("--clock-track");
    if (parsed.Has("--from")) {
        // The conditional picks which field receives the value: "90" sets fromUs to 90000000,
        // while a date and time sets fromUtcUs. The other field stays as it was, and --to works
        // the same way.
        const TimeArgument from = ParseTimeArgument("--from", parsed.Value("--from"));
        (from.utc ? options.fromUtcUs : options.fromUs) = from.us;
    }
    if (parsed.Has("--to")) {
        const TimeArgument to = ParseTimeArgument("--to", parsed.Value("--to"));
        (to.utc ? options.toUtcUs : options.toUs) = to.us;
    }
    // The read-size callback keeps a pointer to settings, so this variable must stay alive until
    // Remux has returned.
    ReadSettings settings = ReadSettingsFrom(parsed);
    // No progress bar is passed here because the remux library reports progress through its own
    // callback, set below. The assignment replaces the whole recording part, so --gaps,
    // --audio-codec and --start must be applied after it.
    options.recording = RecordingOptionsFor(&settings, nullptr);
    if (parsed.Has("--gaps")) {
        const std::string gaps = parsed.Value("--gaps");
        if (gaps == "keep") options.recording.demux.gaps = rec::GapPolicy::kKeep;
        else if (gaps == "close") options.recording.demux.gaps = rec::GapPolicy::kClose;
        else throw ToolError(kExitUsage, "--gaps: expected keep or close, got '" + gaps + "'");
    }
    if (parsed.Has("--audio-codec")) {
        const auto codec = rec::ParseAudioCodec(parsed.Value("--audio-codec"));
        // The 16-bit PCM name is known to the parser but refused here, since the option only
        // settles how 8-bit samples are read.
        if (!codec || *codec == rec::AudioCodec::kPcmS16le)
            throw ToolError(kExitUsage, "--audio-codec: 8-bit audio is mulaw, alaw or u8, not '" + parsed.Value("--audio-codec") + "'");
        options.recording.demux.eightBitCodec = codec;
    }
    // ParseUtcTime takes only a date and time, so a plain number of seconds such as "90" is a
    // usage error here, unlike for --from and --to.
    if (parsed.Has("--start")) options.recording.demux.startUtcUs = ParseUtcTime("--start", parsed.Value("--start"));

    // The total is not known yet. The callback supplies it with each report, and 0 keeps the bar
    // in its form without a percentage.
    ProgressBar progress(0);
    options.progress = [&progress](const remux::RemuxProgress& p) { progress.Update(p.bytesRead, p.totalBytes.value_or(0)); };
    remux::QuietCodecLibraries();

    // The input is opened before the output object is made, so a failure to open it ends the
    // command before OutputFile is constructed.
    auto source = rec::OpenFileSource(input);
    OutputFile file(target);
    OutputFileSink sink(file);
    // The source is handed over to Remux and must not be used afterwards.
    const remux::RemuxResult result = remux::Remux(std::move(source), sink, options);
    // Wipes the progress line before the summary is printed, as both may appear on the same
    // terminal. If Remux throws, the bar's destructor does this instead.
    progress.Finish();
    // Reached only when Remux has returned normally; an exception bypasses the commit, in keeping
    // with the help's promise that the output appears under its name only when complete.
    file.Commit();

    // When the recording goes to stdout, the summary moves to stderr so that its text does not end
    // up inside the container data.
    FILE* notes = file.IsStdout() ? stderr : stdout;
    PrintSummary(notes, file.DisplayName(), options.container, result);
    CheckStdoutFlushed(notes);
    return kExitOk;
}

#else

// Takes the place of the real command when ZRSP_HAVE_REMUX is not defined. It keeps the same
// signature, so callers need no condition of their own, and it throws whatever the arguments are,
// --help included.
int RunRemux(const Args&) {
#ifdef _WIN32
    throw ToolError(kExitInternal, "remux is not in zrsp.exe yet: the Linux build of zrsp has it");
#else
    throw ToolError(kExitInternal, "remux is not available: zrsp was built without libavformat (install libavformat-dev)");
#endif
}

#endif

}  // namespace zrsp_tool
