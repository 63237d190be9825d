// zrsp export: a time range of a catalogued archive, one joined file per camera.
#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "commands/commands.h"

#if defined(ZRSP_HAVE_ARCHIVE) && defined(ZRSP_HAVE_REMUX)
#include <map>
#include <vector>

#include "catalogue.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/utc_time.h"
#include "export_plan.h"
#include "output/output_directory.h"
#include "output/output_file.h"
#include "output/output_file_sink.h"
#include "output/output_guard.h"
#include "text/counts_and_times.h"
#include "zrsp/remux.h"
#endif

namespace zrsp_tool {

#if defined(ZRSP_HAVE_ARCHIVE) && defined(ZRSP_HAVE_REMUX)
namespace {
namespace za = zrsp_archive;
namespace remux = zrsp::remux;

const char* const kHelp =
    "usage: zrsp export ARCHIVE.db --from TIME --to TIME [--tz ZONE] [--camera NAME]... -o "
    "DIRECTORY\n"
    "                   [-f mkv|mov|mp4]\n"
    "\n"
    "Writes the range of every camera (or those named) as one file per camera,\n"
    "DIRECTORY/CAMERA.mkv, its recordings joined as zrsp remux joins them. Each\n"
    "begins reading at the key frame the catalogue (zrsp index) has at or before\n"
    "the start, so that little more than the range is read. TIME is as zrsp find\n"
    "takes it.\n"
    "\n"
    "  --tz ZONE            the zone of times without Z or an offset: an IANA\n"
    "                       name (Europe/Berlin) or an offset (+01:00); the\n"
    "                       machine's own zone by default\n";

}  // namespace

// Works in stages: the arguments are checked, the catalogue is turned into a list of parts per
// camera, the output names are claimed, and only then is a file begun. A bad option, an empty plan
// or a refused name therefore ends in a ToolError before any recording is joined.
int RunExport(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, {{"--from", true},
                                               {"--to", true},
                                               {"--tz", true},
                                               {"--camera", true},
                                               {"-o", true},
                                               {"-f", true}});
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1)
        throw ToolError(kExitUsage, "export needs one ARCHIVE.db (see zrsp export --help)");
    if (!parsed.Has("--from") || !parsed.Has("--to"))
        throw ToolError(kExitUsage, "export needs --from TIME and --to TIME");
    if (!parsed.Has("-o")) throw ToolError(kExitUsage, "export needs -o DIRECTORY");
    const LocalZone zone = parsed.Has("--tz") ? ParseLocalZone(parsed.Value("--tz")) : LocalZone{};
    const int64_t from = ParseUtcTime("--from", parsed.Value("--from"), zone);
    const int64_t to = ParseUtcTime("--to", parsed.Value("--to"), zone);
    // Equal times are refused as well, as such a range holds nothing.
    if (to <= from) throw ToolError(kExitUsage, "the range ends before it starts");
    const OutputDirectory directory("-o", parsed.Value("-o"));
    remux::RemuxOptions options;
    options.container = remux::Container::kMatroska;
    if (parsed.Has("-f")) {
        const auto container = remux::ContainerForName(parsed.Value("-f"));
        if (!container)
            throw ToolError(kExitUsage,
                            "-f: expected mkv, mov or mp4, got '" + parsed.Value("-f") + "'");
        options.container = *container;
    }
    // The name follows the container, so -f changes both what is written and how the file is
    // called. The dot is not part of this string; it is added where the name is put together.
    const std::string extension = remux::ContainerExtension(options.container);
    options.fromUtcUs = from;
    options.toUtcUs = to;

    // Stdout onto the catalogue is refused before it is opened, while it is
    // still whole; the recordings it names are checked below.
    OutputGuard({parsed.positionals[0]});
    za::Catalogue catalogue(parsed.positionals[0], false);
    // Keyed by camera: each entry becomes one output file, and the map's order is the order in
    // which the files are written and reported.
    std::map<std::string, std::vector<za::ExportPart>> plan =
        za::PlanExport(catalogue, from, to, parsed.Values("--camera"));
    if (plan.empty()) throw ToolError(kExitUsage, "the catalogue holds no recording of the range");
    std::map<std::string, std::vector<remux::JoinedPart>> cameras;
    std::vector<std::string> inputs = {parsed.positionals[0]};  // the catalogue is read too
    std::vector<std::string> untimed;
    for (const auto& [camera, parts] : plan)
        for (const za::ExportPart& part : parts) {
            // The values are matched to JoinedPart by position, so a change in the order of its
            // members has to be followed here.
            cameras[camera].push_back({part.path, part.skip, part.endUtcUs, part.streams,
                                       part.keyUtcUs, part.audioOffset, part.audioUtcUs});
            inputs.push_back(part.path);
            if (part.audioByKeyFrame) untimed.push_back(part.path);
        }
    // A second guard is needed because the first knew the catalogue only; the paths of the
    // recordings came with the plan. The claims below go through this one, so it has to be built
    // after inputs is filled.
    OutputGuard guard(inputs);
    // Every name is claimed before the first file is written, so a name refused for the third
    // camera does not surface after two long exports.
    std::vector<std::pair<std::string, ClaimedOutput>> targets;
    for (const auto& [camera, parts] : cameras)
        targets.emplace_back(camera, guard.Claim("-o", directory.FileIn(za::CameraFileName(camera) +
                                                                        "." + extension)));
    directory.Create();
    remux::QuietCodecLibraries();
    for (const auto& [camera, target] : targets) {
        ProgressBar progress(0);
        // The callback holds a reference to this turn's progress bar, while options lives on
        // through the loop. It has to be set anew for each camera before options is used again. A
        // total that is not known is passed on as 0.
        options.progress = [&progress](const remux::RemuxProgress& p) {
            progress.Update(p.bytesRead, p.totalBytes.value_or(0));
        };
        OutputFile file(target);
        OutputFileSink sink(file);
        // The targets were made from the keys of cameras, so this lookup finds an existing entry
        // and adds none.
        const remux::RemuxResult result = remux::RemuxJoined(cameras[camera], sink, options);
        progress.Finish();
        // Reached only when the join returned: an exception leaves this file uncommitted, while
        // the files of earlier cameras stay committed.
        file.Commit();
        uint64_t packets = 0;
        for (const remux::TrackSummary& t : result.tracks) packets += t.packets;
        // Times are in microseconds, so a duration of 12345678 prints as 12.346 s. When the result
        // has no creation time, the start asked for is shown in its place.
        std::printf("%s: %s, %.3f s, %s, %s from %s, %s read\n", file.DisplayName().c_str(),
                    camera.c_str(), static_cast<double>(result.durationUs) / 1e6,
                    Plural(packets, "packet").c_str(),
                    Plural(cameras[camera].size(), "recording").c_str(),
                    UtcText(result.creationUtcUs.value_or(from)).c_str(),
                    Plural(result.inputBytesRead, "byte").c_str());
        for (const std::string& note : result.notes) std::printf("note: %s\n", note.c_str());
    }
    for (const std::string& path : untimed)
        std::printf(
            "note: %s: the catalogue holds no audio clock at its key frames (written by an "
            "older zrsp): its sound is timed by the key frame it is read from, and may lie "
            "a frame or two late; a catalogue made anew holds it\n",
            path.c_str());
    // Printed text may still sit in the buffer, so success is reported only after this check.
    CheckStdoutFlushed(stdout);
    return kExitOk;
}

#else

// Stands in when the catalogue or remux support is not built in. It throws before looking at the
// arguments, so --help ends the same way.
int RunExport(const Args&) {
#ifdef _WIN32
    throw ToolError(kExitInternal,
                    "export is not in zrsp.exe: the Windows build is made without SQLite");
#else
    throw ToolError(kExitInternal,
                    "export is not available: zrsp was built without SQLite or libavformat");
#endif
}

#endif

}  // namespace zrsp_tool
