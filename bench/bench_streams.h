// The streams every benchmark runs over, built once from the real samples:
// each 64 MiB or more, longer than the last-level cache, so that a pass reads
// from main memory as a long recording would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrsp_bench {

using Bytes = std::vector<uint8_t>;

struct BenchStream {
    std::string name;  // "f1" ... "f6"; "f3-d1", "f4-d1" (large frames); "f4-small"
    int formatId = 0;  // what detection must choose
    Bytes bytes;
};

// The MPEG-4 elementary stream the video formats carry: the sample streams
// one after another, repeated to at least 64 MiB.
const Bytes& ElementaryStream();

// By name, built on first use (from any thread).
const BenchStream& Stream(const std::string& name);
std::vector<std::string> StreamNames();
bool StreamBuilt(const std::string& name);

}  // namespace zrsp_bench
