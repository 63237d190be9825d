// Outputs that would overwrite an input, or one another, are refused before
// anything is written. Existing files are told apart by device and inode, so
// a hard link, a symbolic link or another spelling of a name is the same
// file; names not yet created are compared as their resolved paths. "-" is
// stdin among the inputs and stdout among the outputs, so that
// "zrsp frames rec.bin >> rec.bin" is caught as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrsp_tool {

class OutputClaims {
public:
    // The files the outputs must not be.
    explicit OutputClaims(const std::vector<std::string>& inputs);

    // Throws a usage error when `path` is one of the inputs or an output
    // claimed before; otherwise claims it. `option` names it in the message
    // ("--video"; empty for a positional OUT).
    void Claim(const std::string& option, const std::string& path);

private:
    struct Entry {
        std::string label;  // how the message names it
        bool exists = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string resolved;  // for a name not yet created
    };
    static Entry Identify(const std::string& path, bool output);
    static bool Same(const Entry& a, const Entry& b);

    std::vector<Entry> inputs_;
    std::vector<Entry> outputs_;
};

}  // namespace zrsp_tool
