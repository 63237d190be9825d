// What a command-line program asks of the system about itself: its
// arguments as UTF-8, standard streams as bytes, its end on an interrupt or
// a closed pipe, and whether it talks to a terminal.
#pragma once

#include <string>
#include <vector>

namespace zrsp::platform {

// The command line as UTF-8 strings, the program's name first.
std::vector<std::string> Arguments(int argc, char** argv);

// The standard streams carry bytes as they are (no line-end translation),
// whatever they are connected to.
void UseBinaryStandardStreams();

// Interrupts (Ctrl-C, a terminal closed, a termination request) call
// `cleanup` and end the process with status 128 + the signal's number; a
// write to a closed pipe fails with EPIPE instead of ending the process.
// `cleanup` may only call RemoveFileQuietly. One program installs it once.
void InstallTerminationHandling(void (*cleanup)());

// Ends the process as a reader closing its pipe ends other tools: quietly,
// after `cleanup`. On POSIX systems by SIGPIPE itself (a shell shows status
// 141), on Windows with status 141, the number scripts see there.
[[noreturn]] void EndAsClosedPipe();

bool StderrIsTerminal();
bool StdoutIsTerminal();

}  // namespace zrsp::platform
