// zrsp find: which catalogued recordings and segments cover a time.
#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "commands/commands.h"

#ifdef ZRSP_HAVE_ARCHIVE
#include <limits>
#include <vector>

#include "catalogue.h"
#include "cli/options.h"
#include "cli/utc_time.h"
#include "output/output_file.h"
#include "text/counts_and_times.h"
#endif

namespace zrsp_tool {

#ifdef ZRSP_HAVE_ARCHIVE
namespace {
namespace za = zrsp_archive;

const char* const kHelp =
    "usage: zrsp find ARCHIVE.db (--at TIME | --from TIME --to TIME) [--tz ZONE] [--camera "
    "NAME]... [--json]\n"
    "\n"
    "Lists the catalogued recordings (zrsp index) that hold the time or any of the\n"
    "range, by camera and start, with the segments of each that do. TIME is\n"
    "YYYY-MM-DDTHH:MM:SS[.ffffff] with Z (UTC), an offset (+02:00) or nothing\n"
    "(local time).\n"
    "\n"
    "  --tz ZONE            the zone of times without Z or an offset: an IANA\n"
    "                       name (Europe/Berlin) or an offset (+01:00); the\n"
    "                       machine's own zone by default\n";

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            // An escape takes six characters and the closing null, so it fits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else
            out += c;
    }
    return out + "\"";
}

// Gives a time that may be missing: null or a quoted string for JSON, a dash or the bare text for
// the list. The JSON result is a complete value, so callers add no quotes of their own.
std::string UtcOrNull(const std::optional<int64_t>& us, bool json) {
    if (!us) return json ? "null" : "-";
    return json ? JsonText(UtcTextMs(*us)) : UtcTextMs(*us);
}
}  // namespace

// Reduces both ways of asking to one range from..to with the end left out, has the catalogue pick
// the recordings, and then picks the segments of each itself by the same range.
int RunFind(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, {{"--at", true},
                                               {"--from", true},
                                               {"--to", true},
                                               {"--tz", true},
                                               {"--camera", true},
                                               {"--json", false}});
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1)
        throw ToolError(kExitUsage, "find needs one ARCHIVE.db (see zrsp find --help)");
    const LocalZone zone = parsed.Has("--tz") ? ParseLocalZone(parsed.Value("--tz")) : LocalZone{};
    int64_t from = 0, to = 0;
    if (parsed.Has("--at")) {
        if (parsed.Has("--from") || parsed.Has("--to"))
            throw ToolError(kExitUsage, "--at or --from/--to, not both");
        from = ParseUtcTime("--at", parsed.Value("--at"), zone);
        // A single time becomes a range of one microsecond. A segment that starts exactly at the
        // time is listed, and one that ends exactly there is not.
        to = from + 1;
    } else if (parsed.Has("--from") && parsed.Has("--to")) {
        from = ParseUtcTime("--from", parsed.Value("--from"), zone);
        to = ParseUtcTime("--to", parsed.Value("--to"), zone);
        if (to <= from) throw ToolError(kExitUsage, "the range ends before it starts");
    } else {
        throw ToolError(kExitUsage, "find needs --at TIME, or --from TIME and --to TIME");
    }
    // The list goes to stdout, which must not be the catalogue itself.
    OutputGuard guard({parsed.positionals[0]});
    za::Catalogue catalogue(parsed.positionals[0], false);
    // The cameras named narrow the search here; the loop below filters segments by time only.
    const std::vector<za::FileRecord> found =
        catalogue.Covering(from, to, parsed.Values("--camera"));
    const bool json = parsed.Has("--json");
    if (json) std::printf("[");
    for (size_t i = 0; i < found.size(); ++i) {
        const za::FileRecord& r = found[i];
        if (json) {
            std::printf(
                "%s\n  {\"camera\": %s, \"path\": %s, \"format\": %d, \"start\": %s, \"end\": %s, "
                "\"segments\": [",
                i ? "," : "", JsonText(r.camera).c_str(), JsonText(r.path).c_str(), r.format,
                UtcOrNull(r.startUtcUs, true).c_str(), UtcOrNull(r.endUtcUs, true).c_str());
        } else {
            std::printf("%s  %s  %s to %s\n", r.camera.c_str(), r.path.c_str(),
                        UtcOrNull(r.startUtcUs, false).c_str(),
                        UtcOrNull(r.endUtcUs, false).c_str());
        }
        // The loop index cannot tell where a comma belongs, since segments may be passed over;
        // this flag marks whether one has been printed for the recording.
        bool first = true;
        for (const za::SegmentRow& s : r.segments) {
            // A segment with a missing start or end cannot be placed in the range and is left out.
            // The others must overlap it: for a range of 100 to 200, a segment of 50 to 100 is
            // dropped and one of 199 to 300 is kept.
            if (!s.startUtcUs || !s.endUtcUs || *s.endUtcUs <= from || *s.startUtcUs >= to)
                continue;
            // JSON keeps the catalogue's index as it is, while the list counts from 1: index 0 is
            // shown as segment 1.
            if (json)
                std::printf("%s{\"index\": %d, \"start\": %s, \"end\": %s, \"startOffset\": %s}",
                            first ? "" : ", ", s.index, UtcOrNull(s.startUtcUs, true).c_str(),
                            UtcOrNull(s.endUtcUs, true).c_str(),
                            s.startOffset ? std::to_string(*s.startOffset).c_str() : "null");
            else
                std::printf("    segment %d: %s to %s\n", s.index + 1,
                            UtcOrNull(s.startUtcUs, false).c_str(),
                            UtcOrNull(s.endUtcUs, false).c_str());
            first = false;
        }
        // Closes the segments array and the recording's object, so a recording with no segment to
        // show still has an empty array.
        if (json) std::printf("]}");
    }
    // With nothing found the output is [] on one line; otherwise the closing bracket gets a line
    // of its own.
    if (json) std::printf("%s]\n", found.empty() ? "" : "\n");
    // Buffered output can still fail to be written, so this comes before success is returned.
    CheckStdoutFlushed(stdout);
    return kExitOk;
}

#else

// Stands in when there is no catalogue support; the arguments are not read, and the call ends in
// an error whatever they are.
int RunFind(const Args&) {
#ifdef _WIN32
    // Debian has no SQLite for MinGW-w64: a hint to install a package would name a Linux one.
    throw ToolError(kExitInternal,
                    "find is not in zrsp.exe: the Windows build is made without SQLite");
#else
    throw ToolError(
        kExitInternal,
        "find is not available: zrsp was built without SQLite (install libsqlite3-dev)");
#endif
}

#endif

}  // namespace zrsp_tool
