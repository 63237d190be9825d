#include "block_numbering.h"

namespace zrsp::recording {

void BlockNumbering::Observe(const zrsp::BlockBreak& block) {
    const uint32_t sequence = block.after;
    if (jump_) {
        // This is the block after the jump: the library tells it either way.
        const Jump jump = *jump_;
        jump_.reset();
        const uint32_t fromBefore = sequence - jump.before;
        if (fromBefore > 0 && fromBefore < jump.after - jump.before) {
            // On from before the jump: the jumping block stood for one number.
            if (fromBefore > 2u) gaps_.push_back({block.offset, fromBefore - 2u});
        } else {
            gaps_.push_back({jump.offset, jump.after - jump.before - 1u});
        }
    }
    // Ahead by less than half the numbers is a skip; more is a step back.
    const uint32_t ahead = sequence - block.before;
    if (ahead > 1u && ahead < 0x80000000u) jump_ = Jump{block.offset, block.before, sequence};
}

std::vector<BlockGap> BlockNumbering::TakeGaps(bool atEnd) {
    if (atEnd && jump_) {
        gaps_.push_back({jump_->offset, jump_->after - jump_->before - 1u});
        jump_.reset();
    }
    std::vector<BlockGap> out;
    out.swap(gaps_);
    return out;
}

}  // namespace zrsp::recording
