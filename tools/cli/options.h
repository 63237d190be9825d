// Command-line parsing shared by the commands: long options with a value
// ("--limit 20" or "--limit=20"), flags, positional arguments, "-" as a
// positional (stdin or stdout) and "--" to end the options.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zrsp_tool {

struct KnownOption {
    std::string name;  // with its dashes: "--limit"
    bool takesValue;
};

class ParsedArgs {
public:
    std::vector<std::string> positionals;

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The option's value; `fallback` when it was not given.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    // Every value given to an option that may be repeated, in order.
    std::vector<std::string> Values(const std::string& name) const;
    void Set(const std::string& name, const std::string& value) {
        values_[name] = value;
        repeated_[name].push_back(value);
    }

private:
    std::map<std::string, std::string> values_;  // the last value given
    std::map<std::string, std::vector<std::string>> repeated_;
};

// Throws a usage error for an unknown option or a missing value. "--help"
// is always accepted.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<KnownOption>& known);

// A whole number in [min, max] or a usage error naming the option.
uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max);

}  // namespace zrsp_tool
