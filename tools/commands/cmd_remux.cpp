// zrsp remux: the command line over the remux library.
#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "commands/commands.h"

#ifdef ZRSP_HAVE_REMUX
#include "cli/common_options.h"
#include "cli/progress_bar.h"
#include "cli/time_zone.h"
#include "cli/utc_time.h"
#include "evidence/remux_manifest.h"
#include "output/output_directory.h"
#include "output/output_file.h"
#include "output/output_file_sink.h"
#include "text/counts_and_times.h"
#include "zrsp/platform/calendar.h"
#include "zrsp/platform/process.h"
#include "zrsp/remux.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#endif

namespace zrsp_tool {

#ifdef ZRSP_HAVE_REMUX
namespace {
namespace rec = zrsp::recording;
namespace remux = zrsp::remux;

// Printed by --help with kReadHelp after it, which covers the options that WithReadOptions adds.
// Nothing ties this text to the option table in RunRemux or to the checks there, so a changed
// option, range or default has to be changed here by hand as well.
const char* const kHelp =
    "usage: zrsp remux [OPTIONS] INPUT... OUTPUT\n"
    "       zrsp remux [OPTIONS] --camera NAME=INPUT[,INPUT...] ... DIRECTORY\n"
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
    "Several inputs are one camera's recordings, joined on the recorder's clock\n"
    "in time order whatever the order given: pauses between them are gaps, a\n"
    "recording that begins before the one before it has ended starts at its first\n"
    "key frame after that end, and --from/--to count over all of them. Inputs\n"
    "that overlap by more than a few seconds with different streams are refused\n"
    "as different cameras' unless --camera groups them: each group is then\n"
    "joined into DIRECTORY/NAME.mkv (or the extension of -f).\n"
    "\n"
    "  -f FORMAT            mkv, mov or mp4 (default: by OUTPUT's extension)\n"
    "  --no-audio           video only\n"
    "  --audio-codec CODEC  8-bit audio (encoding 7) is mulaw, alaw or u8, not\n"
    "                       what the samples suggest\n"
    "  --clock-track        a subtitle track showing the recorder's date and time\n"
    "                       (SubRip in Matroska, timed text in MOV and MP4)\n"
    "  --manifest FILE      a JSON record of the export: the input's size and SHA-256,\n"
    "                       the output's SHA-256, the tool and its command line, the\n"
    "                       segments, gaps and losses, the cut asked and made\n"
    "  --keep-partial       write a frame the recording ends inside (left out by\n"
    "                       default: a decoder shows garbage for a cut picture)\n"
    "  --from TIME          start at the key frame at or before TIME\n"
    "  --to TIME            end before TIME. TIME is YYYY-MM-DDTHH:MM:SS[.ffffff] with\n"
    "                       Z (UTC), an offset (+02:00) or nothing (local time: the\n"
    "                       machine's, or --tz's), or from the recording's start,\n"
    "                       seconds (90, 12.5) or [HH:]MM:SS[.frac] (01:30, 1:02:03.5)\n"
    "  --duration LENGTH    end LENGTH after --from (or the start) instead of --to:\n"
    "                       seconds or [HH:]MM:SS[.frac]\n"
    "  --camera NAME=INPUT[,INPUT...]\n"
    "                       one camera's recordings (repeated for each camera)\n"
    "  --gaps keep|close    pauses keep their length (default) or are closed up\n"
    "  --start TIME         the wall-clock time of the first frame, for formats\n"
    "                       without a clock of their own (1, 4, 6; 3: the date)\n"
    "  --h264               shareable: the video decoded and encoded as H.264\n"
    "                       (libx264), audio as AAC; MP4 gets its index in front\n"
    "                       (faststart), so that browsers play it while it loads.\n"
    "                       Frames that do not decode are counted and left out\n"
    "  --crf N              H.264 quality, 0 (lossless) to 51 (default 23)\n"
    "  --preset NAME        libx264's preset, ultrafast to veryslow (default veryfast)\n"
    "  --burn-clock         with --h264: the recorder's date and time drawn on\n"
    "                       every picture\n"
    "  --tz ZONE            the zone of local times in --from, --to and --start: an\n"
    "                       IANA name (Europe/Berlin) or an offset (+01:00); and the\n"
    "                       drawn clock's zone (UTC by default), the same ways\n";

// -f wins over everything: "-f mov" with out.mkv gives MOV, and "-f mp4" with "-" gives MP4 on
// stdout. Without it "-" means Matroska, and a file name has to end in a known extension. An
// unknown -f value throws at once instead of falling back to the name. RunRemux calls this for a
// camera directory only when -f is given, so that the directory's name is never searched for an
// extension.
remux::Container ChooseContainer(const ParsedArgs& parsed, const std::string& output) {
    if (parsed.Has("-f")) {
        if (auto container = remux::ContainerForName(parsed.Value("-f"))) return *container;
        throw ToolError(kExitUsage,
                        "-f: expected mkv, mov or mp4, got '" + parsed.Value("-f") + "'");
    }
    if (output == "-") return remux::Container::kMatroska;
    if (auto container = remux::ContainerForPath(output)) return *container;
    throw ToolError(kExitUsage, "cannot tell the format from the name " + output +
                                    ": end it in .mkv, .mov or .mp4, or give -f");
}

// Microseconds as seconds with three decimals: 1500000 becomes "1.500 s". The widest int64_t value
// takes some 20 characters, so the buffer holds them all.
std::string Seconds(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
    return text;
}

// One line for the file, one for each track, then the gaps, losses and the library's notes. Counts
// that are zero are left out, so whatever shows up beyond codec and packets is something that was
// added, dropped or changed. The caller picks the stream, because stdout may be carrying the
// recording itself.
void PrintSummary(FILE* notes, const std::string& name, remux::Container container,
                  const remux::RemuxResult& r) {
    const rec::Stats& stats = r.stats;
    std::string created = r.creationUtcUs ? ", created " + UtcTextExact(*r.creationUtcUs) : "";
    std::fprintf(notes, "%s: %s, %s, %s%s\n", name.c_str(), remux::ContainerName(container),
                 Seconds(r.durationUs).c_str(), Plural(r.tracks.size(), "track").c_str(),
                 created.c_str());
    for (const remux::TrackSummary& t : r.tracks) {
        std::string line = "  " + t.kind + ": " + t.codec;
        if (!t.sourceCodec.empty()) line += " (from " + t.sourceCodec + ")";
        line += ", " + Plural(t.packets, t.kind == "subtitle" ? "cue" : "packet");
        // Samples are counted for audio alone. Silence put into gaps is shown as a part of the
        // sample count, while trimmed samples are shown beside it as left out.
        if (t.kind == "audio") {
            line += ", " + Plural(t.samples, "sample");
            if (t.silenceSamples > 0)
                line += " (" + std::to_string(t.silenceSamples) + " of silence in gaps)";
            if (t.trimmedSamples > 0)
                line += ", " + std::to_string(t.trimmedSamples) + " overlapping left out";
        }
        if (t.placeholders > 0) line += ", " + Plural(t.placeholders, "empty VOP") + " left out";
        if (t.undecodable > 0)
            line += ", " + Plural(t.undecodable, "frame") + " that did not decode left out";
        std::fprintf(notes, "%s\n", line.c_str());
    }
    if (r.gaps > 0) std::fprintf(notes, "gaps: %s\n", Plural(r.gaps, "gap").c_str());
    if (stats.damagedFrames > 0)
        std::fprintf(notes, "damaged: %s left out\n", Plural(stats.damagedFrames, "frame").c_str());
    if (stats.skippedFrames > 0)
        std::fprintf(notes, "skipped: %s before the first key frame left out\n",
                     Plural(stats.skippedFrames, "frame").c_str());
    for (const std::string& note : r.notes) std::fprintf(notes, "note: %s\n", note.c_str());
}

// One --camera group, which becomes one output file. ParseCamera guarantees a name that is not
// empty and at least one input, none of them an empty string.
struct Camera {
    std::string name;
    std::vector<std::string> inputs;
};

// --camera NAME=INPUT[,INPUT...]. The name becomes a file name in the
// output directory, so it must be one.
Camera ParseCamera(const std::string& text) {
    // The split is at the first '=', so an input's path may hold further ones, but a camera's name
    // cannot. A missing name ("=a.bin") and a missing list ("yard=") are refused here.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw ToolError(kExitUsage, "--camera: expected NAME=INPUT[,INPUT...], got '" + text + "'");
    Camera camera;
    camera.name = text.substr(0, equals);
    if (camera.name == "." || camera.name == ".." || camera.name.find('/') != std::string::npos ||
        camera.name.find('\\') != std::string::npos)
        throw ToolError(kExitUsage, "--camera: the name '" + camera.name +
                                        "' names the output file: no '/' and not . or ..");
    // The bound is <= so that a trailing comma is caught. For "yard=a.bin,b.bin" (16 characters)
    // at is 5, then 11, then 17, which ends the loop. For "yard=a.bin," (11 characters) at becomes
    // 11, which still enters the loop, finds an empty name and throws. With < that last name would
    // be dropped without a word.
    for (size_t at = equals + 1; at <= text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        if (comma == at)
            throw ToolError(kExitUsage, "--camera " + camera.name + ": an empty input name");
        camera.inputs.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return camera;
}

// Turns the paths into the parts that RemuxJoined takes, with only the path set and the other
// fields left zero or empty. WriteRemux comes here only with more than one input, so "-" is
// refused for joining but still goes through as a single input.
std::vector<remux::JoinedPart> PartsOf(const std::vector<std::string>& inputs) {
    std::vector<remux::JoinedPart> parts;
    for (const std::string& input : inputs) {
        if (input == "-")
            throw ToolError(kExitUsage, "recordings are joined from files, not from stdin");
        parts.push_back({input, 0, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt});
    }
    return parts;
}

// One output, from one recording or several joined.
remux::RemuxResult WriteRemux(const std::vector<std::string>& inputs, const ClaimedOutput& output,
                              remux::RemuxOptions options) {
    ProgressBar progress(0);
    // options is this function's own copy, so the callback that refers to the local progress bar
    // never reaches the caller's options, which RunRemux uses again for the next camera. A total
    // that is not known is passed on as 0.
    options.progress = [&progress](const remux::RemuxProgress& p) {
        progress.Update(p.bytesRead, p.totalBytes.value_or(0));
    };
    OutputFile file(output);
    OutputFileSink sink(file);
    remux::RemuxResult result;
    // A single input is opened as a source and remuxed directly, also when it is the only one of a
    // camera group. Joining starts at two.
    if (inputs.size() == 1)
        result = remux::Remux(rec::OpenFileSource(inputs[0]), sink, options);
    else
        result = remux::RemuxJoined(PartsOf(inputs), sink, options);
    // The bar is ended before anything else is printed. Commit comes only after the remux has
    // returned: if it throws, this line is never reached and the unfinished output does not appear
    // under its name.
    progress.Finish();
    file.Commit();

    // With the recording on stdout the summary has to go to stderr, or its text would end up in
    // the middle of the media data. CheckStdoutFlushed gets the same stream, after the last line
    // has been printed.
    FILE* notes = file.IsStdout() ? stderr : stdout;
    PrintSummary(notes, file.DisplayName(), options.container, result);
    CheckStdoutFlushed(notes);
    return result;
}
}  // namespace

// Works in three stages: the arguments are sorted into inputs and outputs, the options are checked
// and gathered in one RemuxOptions, and only then is anything remuxed. Most usage errors therefore
// come before a long export starts. There are two forms: without --camera the last argument is the
// output and target is set; with it the one argument is a directory, and the outputs are claimed
// near the end. Errors leave as ToolError with the exit status in it.
int RunRemux(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, WithReadOptions({{"-f", true},
                                                               {"--no-audio", false},
                                                               {"--audio-codec", true},
                                                               {"--clock-track", false},
                                                               {"--keep-partial", false},
                                                               {"--from", true},
                                                               {"--to", true},
                                                               {"--duration", true},
                                                               {"--gaps", true},
                                                               {"--start", true},
                                                               {"--camera", true},
                                                               {"--h264", false},
                                                               {"--crf", true},
                                                               {"--preset", true},
                                                               {"--burn-clock", false},
                                                               {"--tz", true},
                                                               {"--manifest", true}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    std::vector<Camera> cameras;
    for (const std::string& text : parsed.Values("--camera")) {
        cameras.push_back(ParseCamera(text));
        // Compares the new camera with those before it. Two groups of the same name would give the
        // same file name in the directory.
        for (size_t i = 0; i + 1 < cameras.size(); ++i)
            if (cameras[i].name == cameras.back().name)
                throw ToolError(kExitUsage, "--camera " + cameras.back().name + " is given twice");
    }
    std::vector<std::string> inputs;
    std::string output;
    // guard and target are filled here only for the form without --camera. There the guard lives
    // on, because --manifest claims its file from the same one. With --camera it is made later,
    // once the inputs of all groups are known.
    std::optional<OutputGuard> guard;
    std::optional<ClaimedOutput> target;
    std::optional<OutputDirectory> directory;  // with --camera
    if (!cameras.empty()) {
        if (parsed.positionals.size() != 1)
            throw ToolError(kExitUsage,
                            "with --camera, the inputs are in the groups and the one argument is "
                            "the output directory");
        output = parsed.positionals[0];
        directory.emplace("", output);
    } else {
        if (parsed.positionals.size() < 2)
            throw ToolError(kExitUsage, "remux needs INPUT and OUTPUT (see zrsp remux --help)");
        inputs.assign(parsed.positionals.begin(), parsed.positionals.end() - 1);
        output = parsed.positionals.back();
        // The guard has to know the inputs before an output is claimed from it, so that the output
        // can be held against them.
        guard.emplace(inputs);
        target = guard->Claim("", output);
        if (output == "-" && zrsp::platform::StdoutIsTerminal())
            throw ToolError(kExitUsage,
                            "stdout is a terminal: pipe the output (| ffplay -) or name a file");
    }
    // A single --camera group counts as joined even with one input, so --start is refused there
    // too.
    const bool joined = inputs.size() > 1 || !cameras.empty();
    if (joined && parsed.Has("--start"))
        throw ToolError(
            kExitUsage,
            "--start gives one recording's start: joined recordings are placed by their own dates");

    remux::RemuxOptions options;
    // With --camera, output is a directory and has no extension to go by. ChooseContainer is then
    // called only when -f is given, where it never looks at the name; otherwise the choice is
    // Matroska.
    options.container = cameras.empty()    ? ChooseContainer(parsed, output)
                        : parsed.Has("-f") ? ChooseContainer(parsed, output)
                                           : remux::Container::kMatroska;
    options.audio = !parsed.Has("--no-audio");
    options.clockTrack = parsed.Has("--clock-track");
    options.keepPartial = parsed.Has("--keep-partial");
    std::optional<ClaimedOutput> manifestTarget;
    if (parsed.Has("--manifest")) {
        // Evidence of one file made from one file: both are hashed once written.
        if (inputs.size() != 1 || !cameras.empty() || inputs[0] == "-" || output == "-")
            throw ToolError(
                kExitUsage,
                "--manifest tells of one recording read from a file and written to a file");
        const std::string& manifest = parsed.Value("--manifest");
        // This compares the names as they were typed and gives the clearer message. "-" is refused
        // too, since the summary of an export to a file goes to stdout and would mix with the
        // JSON.
        if (manifest == output || manifest == inputs[0] || manifest == "-")
            throw ToolError(
                kExitUsage,
                "--manifest needs a file of its own, not the input, the output or stdout");
        // By whatever other name: the JSON would replace the recording.
        manifestTarget = guard->Claim("--manifest", manifest);
    }
    // --duration is not among them: a length has no zone. With only --duration and no
    // --burn-clock, --tz would have no effect, and it is refused rather than ignored.
    const bool localTimes = parsed.Has("--from") || parsed.Has("--to") || parsed.Has("--start");
    if (parsed.Has("--tz") && !parsed.Has("--burn-clock") && !localTimes)
        throw ToolError(kExitUsage, "--tz needs --burn-clock, or times in --from, --to or --start");
    const LocalZone zone = parsed.Has("--tz") ? ParseLocalZone(parsed.Value("--tz")) : LocalZone{};
    // Kept beyond the next block because --duration counts from it. It stays as constructed when
    // --from is not given.
    TimeArgument from;
    if (parsed.Has("--from")) {
        // The utc flag says which kind of time was typed, and each kind has its own field: a
        // wall-clock time goes to fromUtcUs, a time counted from the recording's start to fromUs.
        // --to is handled the same way and may be of the other kind.
        from = ParseTimeArgument("--from", parsed.Value("--from"), zone);
        (from.utc ? options.fromUtcUs : options.fromUs) = from.us;
    }
    if (parsed.Has("--to") && parsed.Has("--duration"))
        throw ToolError(kExitUsage, "--to and --duration both give the end: give one");
    if (parsed.Has("--to")) {
        const TimeArgument to = ParseTimeArgument("--to", parsed.Value("--to"), zone);
        (to.utc ? options.toUtcUs : options.toUs) = to.us;
    }
    if (parsed.Has("--duration")) {
        // The end has to be of the same kind as the start it is added to, so from.utc, not the
        // length, picks the field. For "--from 90 --duration 30" that is 90000000 + 30000000, and
        // toUs becomes 120000000.
        const int64_t length = ParseDuration("--duration", parsed.Value("--duration"));
        (from.utc ? options.toUtcUs : options.toUs) = from.us + length;
    }
    ReadSettings settings = ReadSettingsFrom(parsed);
    // This sets the whole of options.recording, so it has to stay ahead of --gaps, --audio-codec
    // and --start, which change single fields of it. No progress bar is passed, as WriteRemux
    // makes one for each output.
    options.recording = RecordingOptionsFor(&settings, nullptr);
    if (parsed.Has("--gaps")) {
        const std::string gaps = parsed.Value("--gaps");
        if (gaps == "keep")
            options.recording.demux.gaps = rec::GapPolicy::kKeep;
        else if (gaps == "close")
            options.recording.demux.gaps = rec::GapPolicy::kClose;
        else
            throw ToolError(kExitUsage, "--gaps: expected keep or close, got '" + gaps + "'");
    }
    if (parsed.Has("--audio-codec")) {
        const auto codec = rec::ParseAudioCodec(parsed.Value("--audio-codec"));
        // ParseAudioCodec also knows 16-bit PCM, which is no answer to what the 8-bit samples are.
        if (!codec || *codec == rec::AudioCodec::kPcmS16le)
            throw ToolError(kExitUsage, "--audio-codec: 8-bit audio is mulaw, alaw or u8, not '" +
                                            parsed.Value("--audio-codec") + "'");
        options.recording.demux.eightBitCodec = codec;
    }
    if (parsed.Has("--start"))
        options.recording.demux.startUtcUs = ParseUtcTime("--start", parsed.Value("--start"), zone);

    const bool h264 = parsed.Has("--h264");
    // These three mean something only when the video is encoded again. They are refused without
    // --h264, so that nobody takes a plain copy for one with the clock drawn on it.
    for (const char* option : {"--crf", "--preset", "--burn-clock"})
        if (parsed.Has(option) && !h264)
            throw ToolError(kExitUsage, std::string(option) + " needs --h264");
    if (h264) {
        remux::H264Options encode;
        if (parsed.Has("--crf"))
            encode.crf = static_cast<int>(ParseNumber("--crf", parsed.Value("--crf"), 0, 51));
        if (parsed.Has("--preset")) {
            static const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                                   "fast",      "medium",    "slow",     "slower",
                                                   "veryslow",  "placebo"};
            const std::string preset = parsed.Value("--preset");
            bool known = false;
            // The comparison binds tighter than |=, so known becomes true once any name matches
            // and stays so. The match is exact, including case.
            for (const char* p : kPresets) known |= preset == p;
            if (!known)
                throw ToolError(kExitUsage,
                                "--preset: expected ultrafast, superfast, veryfast, faster, fast, "
                                "medium, slow, slower, veryslow or placebo, got '" +
                                    preset + "'");
            encode.preset = preset;
        }
        options.h264 = encode;
        options.burnClock = parsed.Has("--burn-clock");
        // Without --burn-clock the zone has done its work by now, in reading the times. It is set
        // in the options only for the drawn clock.
        if (parsed.Has("--tz") && options.burnClock) {
            const std::string& text = parsed.Value("--tz");
            // zone.name is set for a named zone, whose offset may change during the recording. A
            // plain offset has none and takes the branch below, with one value for the whole
            // export.
            if (zone.name) {
                // A zone of the zone database: its offset at each second,
                // as the recorder's clock crosses a change of it.
                if (!zrsp::platform::UtcOffsetIn(*zone.name, 0)) {
#ifdef _WIN32
                    throw ToolError(
                        kExitUsage,
                        "--tz: '" + text +
                            "': zrsp.exe draws the clock in UTC or at an offset (+01:00), "
                            "as Windows has no zone database");
#else
                    throw ToolError(kExitUsage,
                                    "--tz: no time zone '" + text +
                                        "' in the system's zone database (an IANA name such as "
                                        "Europe/Berlin)");
#endif
                }
                // Called with a second, it returns the zone's offset at that second. The last
                // answer is kept, so the frames within one second cost a single lookup. The cache
                // is behind a shared_ptr because a lambda that is not mutable cannot change its
                // captures, only what they point to; copies of the lambda share it. It starts at
                // the smallest int64_t, which no real time matches, so the first call does look
                // up. An offset that cannot be found counts as 0, that is UTC.
                options.clockOffsetAt =
                    [name = *zone.name,
                     last = std::make_shared<std::pair<int64_t, int>>(
                         std::numeric_limits<int64_t>::min(), 0)](int64_t second) {
                        if (last->first != second)
                            *last = {second, zrsp::platform::UtcOffsetIn(name, second).value_or(0)};
                        return last->second;
                    };
            } else {
                // The text is parsed a second time, now for the name to show beside the fixed
                // offset.
                const TimeZone shown = ParseTimeZone("--tz", text);
                options.clockOffsetSeconds = shown.offsetSeconds;
                options.clockZoneName = shown.name;
            }
        }
    }

    remux::QuietCodecLibraries();

    // Set only in the form without --camera, which ends inside this block.
    if (target) {
        const remux::RemuxResult result = WriteRemux(inputs, *target, options);
        // Comes after WriteRemux has committed the output, because the manifest tells of the
        // finished file. The checks above make sure that there is exactly one input here and that
        // manifestTarget is set.
        if (parsed.Has("--manifest")) {
            // The cut as it was typed, not as it was parsed. What was really cut comes from
            // result, so the manifest can show both.
            ManifestCut asked;
            if (parsed.Has("--from")) asked.from = parsed.Value("--from");
            if (parsed.Has("--to")) asked.to = parsed.Value("--to");
            if (parsed.Has("--duration")) asked.duration = parsed.Value("--duration");
            // args begins after the command's name, so the first two words are put back.
            std::vector<std::string> commandLine = {"zrsp", "remux"};
            commandLine.insert(commandLine.end(), args.begin(), args.end());
            WriteManifest(*manifestTarget, commandLine, inputs[0], output, options.container, asked,
                          result);
        }
        return kExitOk;
    }
    const std::string extension = remux::ContainerExtension(options.container);
    // Every output claimed before any is written.
    for (const Camera& camera : cameras)
        inputs.insert(inputs.end(), camera.inputs.begin(), camera.inputs.end());
    // The guard gets the inputs of all groups, not only those of one camera, so that one camera's
    // output can be held against another camera's recordings too.
    guard.emplace(inputs);
    std::vector<ClaimedOutput> targets;
    for (const Camera& camera : cameras)
        targets.push_back(guard->Claim("--camera " + camera.name,
                                       directory->FileIn(camera.name + "." + extension)));
    // Created only after every claim has gone through: a name that is refused leaves no new
    // directory behind.
    directory->Create();
    // targets was filled in the order of cameras, so the same index belongs to both. Each file is
    // committed on its own: if the second camera throws, the first one's file is already in place
    // and the third is not started.
    for (size_t i = 0; i < cameras.size(); ++i) WriteRemux(cameras[i].inputs, targets[i], options);
    return kExitOk;
}

#else

// Keeps the command present in a build without the remux library, so that calling it explains what
// is lacking. The arguments are not read, so --help ends here as well.
int RunRemux(const Args&) {
#ifdef _WIN32
    throw ToolError(kExitInternal,
                    "remux is not available: this zrsp.exe was built without FFmpeg's DLLs (the "
                    "release's zrsp.exe has "
                    "them beside it)");
#else
    throw ToolError(
        kExitInternal,
        "remux is not available: zrsp was built without libavformat (install libavformat-dev)");
#endif
}

#endif

}  // namespace zrsp_tool
