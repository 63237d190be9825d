// The video headers that lie where the library's splitter left them rather
// than in the frame they belong to (formats cut at start codes): a key frame
// whose headers it did not know is cut at its VOP, so its headers end the
// frame before, trail a format 1 audio block's samples, or lie in front of a
// run's first frame. They are owed to the next video frame and go in front
// of it. Also the visual object sequence headers seen last, which a stream's
// codec data begins with where its first frame holds none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zrsp::recording {

class HeaderCarry {
public:
    const std::vector<uint8_t>& sequence() const { return sequence_; }
    void RestoreSequence(std::vector<uint8_t> sequence) { sequence_ = std::move(sequence); }

    // Bytes no frame holds, in front of a run's first frame: keeps the
    // visual object sequence among them, and tells where the headers of a
    // key frame begin among them (`size`: nowhere).
    size_t ReadLeading(const uint8_t* bytes, size_t size);

    bool owing() const { return !owed_.empty(); }
    // Instead of what was owed. `offset`: of the first byte in the input.
    void Owe(const uint8_t* bytes, size_t size, std::optional<uint64_t> offset);
    // Behind what is owed, which keeps its offset.
    void OweMore(const uint8_t* bytes, size_t size, std::optional<uint64_t> offset);
    // A new run: what is owed belongs to a frame that is lost.
    void Forget();
    // What is owed, for the next video frame, and its offset where known.
    std::vector<uint8_t> Take(std::optional<uint64_t>* offset);

    // A recovered frame may end with the headers of the next key frame,
    // behind its own VOP: they are owed to that frame (`offset`: of the
    // frame's first byte, where its bytes are one run of the input). The
    // size of the frame without them.
    size_t OweTrailingHeaders(const uint8_t* frame, size_t size, std::optional<uint64_t> offset);

private:
    std::vector<uint8_t> sequence_;
    std::vector<uint8_t> owed_;
    std::optional<uint64_t> owedOffset_;
};

}  // namespace zrsp::recording
