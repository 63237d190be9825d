// The subcommands. Each takes the arguments after its name and returns the
// exit status; failures are thrown as ToolError.
#pragma once

#include <string>
#include <vector>

namespace zrsp_tool {

using Args = std::vector<std::string>;

int RunInfo(const Args& args);
int RunFrames(const Args& args);
int RunExtract(const Args& args);
int RunPack(const Args& args);
int RunRemux(const Args& args);
int RunReport(const Args& args);
int RunIndex(const Args& args);
int RunFind(const Args& args);
int RunExport(const Args& args);

// Shared help text for the exit statuses.
extern const char* const kExitStatusHelp;

}  // namespace zrsp_tool
