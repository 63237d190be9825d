// zrsp: inspect, extract and pack streams, on the recording layer, which
// reads the library's frame stream.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "commands/commands.h"
#include "output/output_file.h"
#include "zrsp/platform/process.h"

#ifndef ZRSP_TOOL_VERSION
// Stands in when the build defines no version, so that --version still has a string to print.
#define ZRSP_TOOL_VERSION "unknown"
#endif

namespace zrsp_tool {

// A const at namespace scope is private to its source file by default; the extern declaration in
// commands.h is what lets the subcommands link to this one, so that include has to stay.
const char* const kExitStatusHelp =
    "exit status:\n"
    "  0 success                    4 no known format in the first chunk (or empty)\n"
    "  1 internal failure           5 an output cannot be created or written\n"
    "  2 bad command line           6 pack: the input cannot be packed\n"
    "  3 input missing, unreadable or a directory\n"
    "  141 (SIGPIPE) the reader of a pipe stopped early: a quiet end, as other tools\n";

namespace {
// The preprocessor picks the remux and archive lines, so the text tells what this build can do.
// Dispatch still accepts those names either way, so each Run function has to exist in every build.
const char* const kHelp =
    "usage: zrsp COMMAND [OPTIONS] ...\n"
    "\n"
    "commands:\n"
    "  info FILE...       format, frame counts, picture, time, bytes\n"
    "  frames FILE        one row per frame\n"
    "  extract FILE       write the video as an MPEG-4 elementary stream, audio raw\n"
    "  pack OUT           wrap an elementary stream and raw audio into a format\n"
#if defined(ZRSP_HAVE_REMUX)
    "  remux FILE OUT     write a recording as Matroska, MOV or MP4 that players take\n"
#elif defined(_WIN32)
    "  remux FILE OUT     (not in this zrsp.exe: built without FFmpeg's DLLs)\n"
#else
    "  remux FILE OUT     (not built: zrsp was built without libavformat)\n"
#endif
    "  report FILE... -o OUT  a picture of recordings as one web page (or --json)\n"
#if defined(_WIN32) && !defined(ZRSP_HAVE_ARCHIVE)
    "  index, find, export    (not in zrsp.exe: the Windows build has no SQLite)\n"
#else
    "  index PATH... -o DB    the catalogue of an archive (SQLite)\n"
    "  find DB --at TIME      the catalogued recordings that cover a time or range\n"
    "  export DB --from A --to B -o DIR   a range, one joined file per camera\n"
#endif
    "\n"
    "\"-\" reads stdin or writes stdout. \"zrsp COMMAND --help\" tells more.\n"
    "  --version          the tool's version\n";

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        // Help nobody asked for goes to stderr with the usage status, which keeps it out of a
        // pipe; help that was asked for goes to stdout and succeeds.
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    // The check above makes this range valid. For "zrsp info a b" argc is 4 and args holds "a" and
    // "b"; with a command alone it is empty.
    const Args args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        std::fputs(kExitStatusHelp, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("zrsp %s\n", ZRSP_TOOL_VERSION);
        return kExitOk;
    }
    int status;
    if (command == "info")
        status = RunInfo(args);
    else if (command == "frames")
        status = RunFrames(args);
    else if (command == "extract")
        status = RunExtract(args);
    else if (command == "pack")
        status = RunPack(args);
    else if (command == "remux")
        status = RunRemux(args);
    else if (command == "report")
        status = RunReport(args);
    else if (command == "index")
        status = RunIndex(args);
    else if (command == "find")
        status = RunFind(args);
    else if (command == "export")
        status = RunExport(args);
    else
        throw ToolError(kExitUsage, "unknown command '" + command + "' (see zrsp --help)");
    // The subcommand has already returned here, so the status table follows its own help text; one
    // that throws never gets this far.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") std::fputs(kExitStatusHelp, stdout);
    // stdout is buffered, so a failed write may show only at the flush; it has to be checked
    // before the status is returned.
    CheckStdoutFlushed(stdout);
    return status;
}
}  // namespace
}  // namespace zrsp_tool

// Prepares the process, hands the arguments to Dispatch and turns exceptions into a message on
// stderr and an exit status. Handlers are tried in order, so the specific types must stay above
// std::exception.
int main(int argc, char** argv) {
    zrsp_tool::InstallOutputSignalHandling();
    // Has to come before anything passes through the standard streams: in Windows' text mode a
    // written byte 0x0A would become 0x0D 0x0A and spoil binary output.
    zrsp::platform::UseBinaryStandardStreams();
    try {
        // On Windows the names come as UTF-16; the tool works in UTF-8.
        std::vector<std::string> args = zrsp::platform::Arguments(argc, argv);
        // These point into the strings of args, which must neither change nor go away while
        // Dispatch runs.
        std::vector<char*> pointers;
        for (std::string& arg : args) pointers.push_back(arg.data());
        // Ends the array as argv ends; the count passed on comes from args and leaves it out.
        pointers.push_back(nullptr);
        return zrsp_tool::Dispatch(static_cast<int>(args.size()), pointers.data());
    } catch (const zrsp_tool::ToolError& error) {
        std::fprintf(stderr, "zrsp: %s\n", error.what());
        return error.status();
    } catch (const zrsp::recording::Error& error) {
        std::fprintf(stderr, "zrsp: %s\n", error.what());
        // These errors carry a kind instead of an exit status, so it is translated here.
        return zrsp_tool::ExitStatusFor(error.kind());
    } catch (const std::bad_alloc&) {
        // A fixed text, so that reporting the shortage builds no string.
        std::fprintf(stderr, "zrsp: out of memory\n");
        return zrsp_tool::kExitInternal;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zrsp: %s\n", error.what());
        return zrsp_tool::kExitInternal;
    }
}
