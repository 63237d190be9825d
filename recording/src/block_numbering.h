// Format 5's block numbers where they do not run on (the library tells each
// such block and the one after it): how many blocks are missing. A number
// that skips ahead is judged by the block after it: numbering that goes on
// from it means blocks are missing; numbering that goes on from before it
// means the number itself was damaged (one flipped bit is no billion blocks
// lost).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/frame_source.h"

namespace zrsp::recording {

struct BlockGap {
    uint64_t offset = 0;   // of the block behind the missing numbers
    uint64_t missing = 0;  // numbers missing
};

class BlockNumbering {
public:
    // The breaks in the order the library tells them.
    void Observe(const zrsp::BlockBreak& block);
    // Gaps found since the last call; `atEnd`: the input has ended, so a
    // number that skipped ahead has no block after it to judge it by.
    std::vector<BlockGap> TakeGaps(bool atEnd = false);

private:
    struct Jump {
        uint64_t offset = 0;
        uint32_t before = 0, after = 0;
    };
    std::optional<Jump> jump_;
    std::vector<BlockGap> gaps_;
};

}  // namespace zrsp::recording
