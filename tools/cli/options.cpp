/*
 * Sorts a command line into positionals and named options in a single pass, checking each option
 * against the list the command supplies. Values are kept as plain text in ParsedArgs, and commands
 * convert them afterwards, for whole numbers with ParseNumber. Bad input ends in a ToolError with
 * the usage status, so callers get either a complete result or an exception.
 */
#include "cli/options.h"

#include "cli/exit_status.h"

namespace zrsp_tool {

// A flag is stored with an empty value, so only Has can tell a flag that was given from one that
// was not.
std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::vector<std::string> ParsedArgs::Values(const std::string& name) const {
    const auto it = repeated_.find(name);
    return it == repeated_.end() ? std::vector<std::string>{} : it->second;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<KnownOption>& known) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The size test also sends an empty argument to the positionals.
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            parsed.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.Set("--help", "");
            continue;
        }
        // Only the first equals sign splits: "--name=a=b" gives the value "a=b". Without one,
        // substr takes the whole argument as the name.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const KnownOption* option = nullptr;
        for (const KnownOption& s : known)
            if (s.name == name) option = &s;
        if (option == nullptr)
            throw ToolError(kExitUsage, "unknown option " + name + " (see --help)");
        if (!option->takesValue) {
            if (equals != std::string::npos) throw ToolError(kExitUsage, name + " takes no value");
            parsed.Set(name, "");
        } else if (equals != std::string::npos) {
            parsed.Set(name, arg.substr(equals + 1));
        } else {
            // The next argument is taken whatever it looks like, so "--limit --help" makes
            // "--help" the value of --limit.
            if (i + 1 >= args.size()) throw ToolError(kExitUsage, name + " needs a value");
            parsed.Set(name, args[++i]);
        }
    }
    return parsed;
}

uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max) {
    // Nineteen digits stay below 2^64, so stoull cannot overflow. The digit test also keeps out a
    // minus sign, which stoull would accept and wrap to a huge number.
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw ToolError(kExitUsage, option + ": not a whole number: '" + text + "'");
    const uint64_t value = std::stoull(text);
    if (value < min || value > max)
        throw ToolError(kExitUsage, option + ": " + text + " is outside " + std::to_string(min) +
                                        " to " + std::to_string(max));
    return value;
}

}  // namespace zrsp_tool
