// zrsp report: a picture of one or more recordings as one self-contained
// web page (or, with --json, the data the page is drawn from).
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "cli/common_options.h"
#include "cli/exit_status.h"
#include "cli/utc_time.h"
#include "commands/commands.h"
#include "evidence/sha256_file.h"
#include "output/output_file.h"
#include "report/report_builder.h"
#include "report/report_catalogue.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/report_thumbnails.h"
#include "zrsp/recording.h"

#ifdef ZRSP_HAVE_PICTURES
#include "zrsp/thumbnails.h"
#include "zrsp/video_decoder.h"
#endif

#ifndef ZRSP_TOOL_VERSION
// Used when the build passes no version. The page's generator then reads "zrsp unknown".
#define ZRSP_TOOL_VERSION "unknown"
#endif

namespace zrsp_tool {

namespace {
namespace rec = zrsp::recording;

// Printed by --help with kReadHelp after it. The ranges and defaults named here, such as 1 to
// 86400 for --bucket, are repeated as numbers in RunReport and have to be kept the same by hand.
const char* const kHelp =
    "usage: zrsp report [--json] [--bucket SECONDS] [--thumbs WIDTH | --no-thumbs] [--start "
    "UTC-TIME]\n"
    "                   [--chunk N] [--skip N] -o OUT FILE...\n"
    "       zrsp report [--json] [--bucket SECONDS] [--from TIME --to TIME] [--tz ZONE] [--camera "
    "NAME]...\n"
    "                   -o OUT ARCHIVE.db\n"
    "\n"
    "Given a catalogue (zrsp index), one lane per camera over the range (all of\n"
    "it by default), drawn from the catalogue alone: segments, gaps and key\n"
    "frames as indexed, the bit rate from the bytes between key frames; no\n"
    "pictures. Recordings without a clock have no place on the axis: they are\n"
    "left out, and a note on the page and on stderr says how many.\n"
    "\n"
    "Draws the recordings as one HTML page that needs nothing else (no script,\n"
    "no network): a timeline on the wall clock (stream time for formats without\n"
    "one), one lane per recording on a shared axis, with the segments and gaps,\n"
    "the video bit rate and frame rate, key frames, marks for damaged, recovered,\n"
    "dropped and lost frames and lost blocks, where audio comes and its format;\n"
    "and a summary table; on each lane, pictures of key frames (the start of\n"
    "every segment, beside every gap, at damage, and spread over the axis), a\n"
    "click shows one larger. Hovering shows times (UTC) and file offsets. Figures\n"
    "are gathered per bucket of time, so an hour of recording makes a page of a\n"
    "few hundred kilobytes.\n"
    "\n"
    "  -o, --output OUT     the page (\"-\" for stdout); with --json, the data\n"
    "                       (stdout when not given)\n"
    "  --json               write the data the page is drawn from, as JSON\n"
    "  --bucket SECONDS     the width of a bucket, 1 to 86400 (default: from the\n"
    "                       span, at most 720 buckets)\n"
    "  --thumbs WIDTH       the pictures' width in pixels, 16 to 4096 (default 160);\n"
    "                       only the key frames shown are decoded, after a second\n"
    "                       read of each file (none from stdin)\n"
    "  --no-thumbs          no pictures: each file is read once\n"
    "  --tz ZONE            the zone of --start, --from and --to times without Z or\n"
    "                       an offset: an IANA name (Europe/Berlin) or an offset\n"
    "                       (+01:00); the machine's own zone by default\n"
    "  --start UTC-TIME     the wall-clock time of the first frame, for formats\n"
    "                       without a clock of their own (1, 4, 6; 3: the date),\n"
    "                       so that they are drawn on UTC; every such input\n";
// Applies when --thumbs is not given, and lies within the 16 to 4096 accepted there.
constexpr int kDefaultThumbWidth = 160;

#ifdef ZRSP_HAVE_PICTURES
// The pictures of the key frames the lanes show, each file read again to
// find them: what was read once from stdin cannot be.
void AddPictures(report::Report& model, const std::vector<std::string>& paths,
                 const ReadSettings& settings, std::optional<int64_t> start, int width) {
    // Relies on model.lanes being in the order of paths, one lane for each: the index alone says
    // which file a lane was read from. A catalogue breaks that, so RunReport turns pictures off
    // for it.
    zrsp::pictures::QuietPictureLibraries();
    model.thumbnailWidth = width;
    // Decides which key frames get a picture. The loop only fills in what this has put in the
    // lanes, and a lane left without any is not opened again.
    report::PlanThumbnails(model);
    for (size_t i = 0; i < model.lanes.size(); ++i) {
        report::Lane& lane = model.lanes[i];
        if (lane.thumbnails.empty()) continue;
        if (paths[i] == "-") {
            // The planned entries are removed so that the page does not hold places for pictures
            // that cannot come. The note tells the reader why this lane has none.
            lane.thumbnails.clear();
            lane.thumbnailNote = "none from standard input (pictures need a file to read again)";
            continue;
        }
        ReadSettings each = settings;
        ProgressBar progress(0);
        rec::RecordingOptions options = RecordingOptionsFor(&each, &progress);
        // The same start as in the first read. The times planned from that read are looked up in
        // this one, so both have to be on the same clock.
        options.demux.startUtcUs = start;
        auto recording = rec::Recording::Open(paths[i], options);
        for (report::Thumbnail& t : lane.thumbnails) {
            zrsp::pictures::Thumbnail picture =
                zrsp::pictures::ThumbnailAt(*recording, t.timeUs, width);
            // A damaged recording may be cut otherwise after a seek: the
            // picture says which key frame it shows.
            t.atUs += picture.timeUs - t.timeUs;
            // Overwritten only now, because the shift of atUs above needs the old value. Planned
            // at 10000000 and found at 10400000, atUs moves by 400000 and timeUs becomes 10400000.
            t.timeUs = picture.timeUs;
            t.offset = picture.offset;
            // A key frame that gives no picture keeps its entry, with its time and offset but
            // marked as not decoded. The other pictures of the lane go on.
            t.decoded = picture.jpeg.has_value();
            if (picture.jpeg) t.jpeg = std::move(*picture.jpeg);
        }
        progress.Finish();
    }
}
#endif
}  // namespace

// Checks the arguments, then gets its lanes in one of two ways: from a catalogue, or by reading
// each recording in turn. From there both go the same way: BuildReport makes one model of the
// lanes, pictures are added where wanted, and the model is written as HTML or JSON. An input that
// fails throws and ends the whole report.
int RunReport(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, WithReadOptions({{"-o", true},
                                                               {"--output", true},
                                                               {"--json", false},
                                                               {"--bucket", true},
                                                               {"--start", true},
                                                               {"--thumbs", true},
                                                               {"--no-thumbs", false},
                                                               {"--from", true},
                                                               {"--to", true},
                                                               {"--tz", true},
                                                               {"--camera", true}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.empty())
        throw ToolError(kExitUsage, "report needs at least one FILE (see zrsp report --help)");
    if (parsed.Has("-o") && parsed.Has("--output"))
        throw ToolError(kExitUsage, "give -o or --output, not both");
    const bool json = parsed.Has("--json");
    // Only one of the two spellings can be given at this point, so the second serves as the
    // default of the first. An empty result means no output was named, which only --json accepts.
    std::string output = parsed.Value("-o", parsed.Value("--output"));
    if (output.empty()) {
        if (!json)
            throw ToolError(kExitUsage, "report needs -o OUT for the page (\"-o -\" for stdout)");
        output = "-";
    }
    // Claimed before any input is read, so that a name that is refused costs no long read. The
    // guard covers all the inputs, the catalogue among them.
    const ClaimedOutput target = OutputGuard(parsed.positionals).Claim("", output);
    report::BuildOptions build;
    build.generator = std::string("zrsp ") + ZRSP_TOOL_VERSION;
    if (parsed.Has("--bucket"))
        build.bucketSeconds =
            static_cast<int64_t>(ParseNumber("--bucket", parsed.Value("--bucket"), 1, 86400));
    if (parsed.Has("--thumbs") && parsed.Has("--no-thumbs"))
        throw ToolError(kExitUsage, "give --thumbs or --no-thumbs, not both");
    [[maybe_unused]] int thumbWidth = kDefaultThumbWidth;
    if (parsed.Has("--thumbs"))
        thumbWidth = static_cast<int>(ParseNumber("--thumbs", parsed.Value("--thumbs"), 16, 4096));
    // The data leaves the pictures out: it is read once.
    [[maybe_unused]] bool thumbs = !parsed.Has("--no-thumbs") && !json;
#ifndef ZRSP_HAVE_PICTURES
    // Asking for pictures in a build without them is an error. Not asking is none: the default of
    // having pictures is then turned off quietly below.
    if (parsed.Has("--thumbs"))
        throw ToolError(
            kExitInternal,
            "--thumbs is not available: zrsp was built without libavcodec and libswscale");
    thumbs = false;
#endif
    // Empty means that no start was given, which is not the same as a start of 0. ReadLane is told
    // which of the two it is.
    std::optional<int64_t> start;
    const LocalZone zone = parsed.Has("--tz") ? ParseLocalZone(parsed.Value("--tz")) : LocalZone{};
    if (parsed.Has("--start")) start = ParseUtcTime("--start", parsed.Value("--start"), zone);
    ReadSettings settings = ReadSettingsFrom(parsed);
    size_t stdinInputs = 0;
    // The comparison adds 1 for each "-".
    for (const std::string& path : parsed.positionals) stdinInputs += path == "-";
    if (stdinInputs > 1) throw ToolError(kExitUsage, "stdin (\"-\") can be read only once");

    // Every input must be readable: a page that leaves one out would mislead.
    std::vector<report::RawLane> lanes;
    // Only a lone argument can be a catalogue, and the file itself is looked at, not its
    // extension. Given along with other files, a database is treated like a recording.
    const bool catalogue = parsed.positionals.size() == 1 && IsSqliteFile(parsed.positionals[0]);
    if (!catalogue && (parsed.Has("--from") || parsed.Has("--to") || parsed.Has("--camera")))
        throw ToolError(
            kExitUsage,
            "--from, --to and --camera go with a catalogue (zrsp index), not with recordings");
    if (catalogue) {
#ifdef ZRSP_HAVE_ARCHIVE
        // Without --from or --to the range is open on that side, and with neither it is the whole
        // catalogue. Each bound is set by its own option, so one may be given alone.
        int64_t from = std::numeric_limits<int64_t>::min(),
                to = std::numeric_limits<int64_t>::max();
        if (parsed.Has("--from")) from = ParseUtcTime("--from", parsed.Value("--from"), zone);
        if (parsed.Has("--to")) to = ParseUtcTime("--to", parsed.Value("--to"), zone);
        // Equal times are refused as well, since such a range holds nothing.
        if (to <= from) throw ToolError(kExitUsage, "the range ends before it starts");
        CatalogueView view =
            CatalogueLanes(parsed.positionals[0], from, to, parsed.Values("--camera"));
        lanes = std::move(view.lanes);
        // Said on the page and here, so that whoever runs it knows without
        // opening the page; stderr, since the page may go to stdout.
        for (const std::string& note : view.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
        build.notes = std::move(view.notes);
        // The one positional is the database here, and AddPictures would try to open it as a
        // recording.
        thumbs = false;
#else
        throw ToolError(kExitInternal,
                        "a catalogue cannot be drawn: zrsp was built without SQLite");
#endif
    }
    // For a catalogue this runs over an empty list, as its lanes are filled already.
    for (const std::string& path : catalogue ? std::vector<std::string>{} : parsed.positionals) {
        // RecordingOptionsFor takes the settings by pointer, so each recording gets a copy of its
        // own and starts from what the command line said.
        ReadSettings each = settings;
        ProgressBar progress(0);
        rec::RecordingOptions options = RecordingOptionsFor(&each, &progress);
        options.demux.startUtcUs = start;
        auto recording = rec::Recording::Open(path, options);
        lanes.push_back(report::ReadLane(recording.get(), start.has_value()));
        lanes.back().name = path == "-" ? "standard input" : path;  // as info names it
        progress.Finish();
        // What was read, told so that a printed report names the very file.
        if (path != "-") lanes.back().sha256 = Sha256OfFile(path, nullptr);
    }
    // Made once all lanes are there, since they share one axis and the buckets follow from its
    // span.
    report::Report model = report::BuildReport(lanes, build);
#ifdef ZRSP_HAVE_PICTURES
    if (thumbs) AddPictures(model, parsed.positionals, settings, start, thumbWidth);
#endif

    // Opened only after everything has been read and drawn: a recording that fails has thrown by
    // now. Commit comes last, after the whole text is written.
    OutputFile out(target);
    out.Write(json ? report::ReportJson(model) : report::ReportHtml(model));
    out.Commit();
    return kExitOk;
}

}  // namespace zrsp_tool
