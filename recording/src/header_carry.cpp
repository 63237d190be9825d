/*
 * Passes headers cut off from their key frame through one buffer: Owe replaces its content,
 * OweMore appends, Take empties it. The stored offset is that of the buffer's first byte. The
 * sequence headers are kept apart, and Forget leaves them alone.
 */
#include "header_carry.h"

#include <algorithm>

#include "video_bytes.h"

namespace zrsp::recording {

size_t HeaderCarry::ReadLeading(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> sequence = VisualObjectSequence(bytes, size);
    if (!sequence.empty()) sequence_ = std::move(sequence);
    return NextKeyHeaders(bytes, size, 0);
}

void HeaderCarry::Owe(const uint8_t* bytes, size_t size, std::optional<uint64_t> offset) {
    owed_.assign(bytes, bytes + size);
    owedOffset_ = offset;
}

void HeaderCarry::OweMore(const uint8_t* bytes, size_t size, std::optional<uint64_t> offset) {
    if (owed_.empty()) owedOffset_ = offset;
    owed_.insert(owed_.end(), bytes, bytes + size);
}

void HeaderCarry::Forget() {
    owed_.clear();
    owedOffset_.reset();
}

std::vector<uint8_t> HeaderCarry::Take(std::optional<uint64_t>* offset) {
    std::vector<uint8_t> owed = std::move(owed_);
    *offset = owedOffset_;
    // A vector moved from has no promised content, so it is cleared before owing() looks at it
    // again.
    Forget();
    return owed;
}

size_t HeaderCarry::OweTrailingHeaders(const uint8_t* frame, size_t size,
                                       std::optional<uint64_t> offset) {
    const FrameHeaders own = InspectVideo(frame, size, nullptr);
    // Starting behind the frame's own VOP code keeps the headers in front of it with this frame.
    const size_t split = NextKeyHeaders(frame, size, std::min(own.vopAt + 4, size));
    if (split >= size) return size;
    Owe(frame + split, size - split,
        offset ? std::optional<uint64_t>(*offset + split) : std::nullopt);
    return split;
}

}  // namespace zrsp::recording
