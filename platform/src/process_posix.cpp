// The process on POSIX systems: arguments, streams, signals, terminals.
#include <unistd.h>

#include <csignal>

#include "zrsp/platform/process.h"

namespace zrsp::platform {

namespace {
// Null until InstallTerminationHandling has run, so both callers test it first.
void (*g_cleanup)() = nullptr;

// The status follows the shell's rule: SIGINT, number 2, gives 130. _exit runs no atexit handlers
// and flushes no streams, as neither may be done inside a signal handler.
void OnTerminatingSignal(int signal) {
    if (g_cleanup) g_cleanup();
    ::_exit(128 + signal);
}
}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void UseBinaryStandardStreams() {}

void InstallTerminationHandling(void (*cleanup)()) {
    // Set before the handlers, so that a signal arriving at once finds it.
    g_cleanup = cleanup;
    // A write to a closed pipe now fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnTerminatingSignal);
    std::signal(SIGTERM, OnTerminatingSignal);
    std::signal(SIGHUP, OnTerminatingSignal);
}

void EndAsClosedPipe() {
    if (g_cleanup) g_cleanup();
    // SIGPIPE is ignored until here; without the default action, raise would do nothing and the
    // parent would not see a death by signal.
    std::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);  // should the signal be blocked
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace zrsp::platform
