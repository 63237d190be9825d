// The process on Windows: arguments as UTF-8, streams as bytes, console
// events, terminals.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "windows_names.h"
#include "zrsp/platform/process.h"

namespace zrsp::platform {

namespace {
void (*g_cleanup)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // The handler runs on a thread of its own while the tool goes on; the
    // files it removes were opened for deletion by others.
    if (g_cleanup) g_cleanup();
    ::ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 128 + 2 : 128 + 1);
    return TRUE;
}
}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Messages end in "\n" alone, as the tool's other output does.
    _setmode(_fileno(stderr), _O_BINARY);
}

void InstallTerminationHandling(void (*cleanup)()) {
    g_cleanup = cleanup;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAsClosedPipe() {
    if (g_cleanup) g_cleanup();
    ::ExitProcess(128 + 13);  // SIGPIPE's number
}

bool StderrIsTerminal() {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StdoutIsTerminal() {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace zrsp::platform
