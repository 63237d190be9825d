// How many bytes each push into the library receives: a fixed size, or sizes
// drawn from a seeded generator so that a run can be repeated exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZrStreamParser.h"

namespace zrsp_tool {

class ChunkPlan {
public:
    static constexpr size_t kDefaultSize = 64 * 1024;
    // The library holds up to half its work buffer of an unfinished frame,
    // and a call must fit beside it.
    static constexpr size_t kMaxSize = ZRSP_MAX_CHUNK / 2;
    static constexpr size_t kMaxRandomSize = 64 * 1024;

    // "N" or "random" or "random:SEED"; a usage error otherwise.
    static ChunkPlan Parse(const std::string& text);

    size_t Next();
    size_t Largest() const { return random_ ? kMaxRandomSize : size_; }

private:
    bool random_ = false;
    size_t size_ = kDefaultSize;
    uint64_t state_ = 1;
};

}  // namespace zrsp_tool
