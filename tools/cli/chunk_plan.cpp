#include "cli/chunk_plan.h"

#include "cli/exit_status.h"
#include "cli/options.h"

namespace zrsp_tool {

ChunkPlan ChunkPlan::Parse(const std::string& text) {
    ChunkPlan plan;
    const std::string randomWord = "random";
    if (text.compare(0, randomWord.size(), randomWord) == 0) {
        plan.random_ = true;
        if (text.size() > randomWord.size()) {
            if (text[randomWord.size()] != ':')
                throw ToolError(kExitUsage, "--chunk: expected random[:SEED]");
            plan.state_ = ParseNumber("--chunk random:SEED", text.substr(randomWord.size() + 1), 0,
                                      UINT64_MAX / 2);
        }
        return plan;
    }
    plan.size_ = static_cast<size_t>(ParseNumber("--chunk", text, 1, kMaxSize));
    return plan;
}

size_t ChunkPlan::Next() {
    if (!random_) return size_;
    // splitmix64: the same sizes for the same seed on every platform.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Mostly small chunks, now and then a large one: both paths matter.
    const uint64_t limit = (z & 7) == 0 ? kMaxRandomSize : 4096;
    return static_cast<size_t>(1 + (z >> 8) % limit);
}

}  // namespace zrsp_tool
