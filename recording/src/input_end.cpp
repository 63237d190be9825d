#include "zrsp/input_end.h"

#include <algorithm>

#include "api/format_detection.h"
#include "cut_tracker.h"
#include "timed_block_follower.h"

namespace zrsp::recording {

Format DetectFormat(const uint8_t* data, size_t size) {
    // Detection reads the first 4 KiB at most; the count only has to fit 32 bits.
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, 1u << 20));
    return static_cast<Format>(zrsp::DetectFormatId(data, length));
}

struct InputEnd::Impl {
    explicit Impl(Format f) : format(f), cuts(false), follower(&cuts) {}
    Format format;
    uint64_t offset = 0;
    CutTracker cuts;
    TimedBlockFollower follower;
};

InputEnd::InputEnd(Format format) : impl_(std::make_unique<Impl>(format)) {}
InputEnd::~InputEnd() = default;

void InputEnd::Observe(const uint8_t* data, size_t size) {
    if (impl_->format != Format::kTimedBlocks || size == 0) return;
    impl_->follower.Observe(data, size, impl_->offset);
    impl_->offset += size;
}

InputEnd::Closing InputEnd::ClosingBytes() const {
    Closing closing;
    if (impl_->format == Format::kElementary) {
        // A start code completed by the last byte of a call waits for the
        // next call, so one byte follows it.
        closing.bytes = {0x00, 0x00, 0x01, 0xB6, 0xFF};
    } else if (impl_->format == Format::kTimedBlocks) {
        TimedBlockFollower::Closing blocks = impl_->follower.ClosingBytes();
        closing.bytes = std::move(blocks.bytes);
        closing.completesTruncatedAudio = blocks.completesTruncatedAudio;
    }
    return closing;
}

}  // namespace zrsp::recording
