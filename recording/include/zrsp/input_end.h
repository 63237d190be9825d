// For hosts that drive the library's C interface themselves: the format a
// first chunk holds, and what to push after the last bytes of a stream so
// that the library hands out the frame it still holds. Formats 1 and 5 close
// a frame only when the next one begins; the C interface has no call for the
// end of the input, so these bytes stand in for it. (The layer itself, and
// the Python package's Parser, ask the library to finish its input instead.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp::recording {

// The library's own detection over a first chunk; kNone when it finds none.
Format DetectFormat(const uint8_t* data, size_t size);

class InputEnd {
public:
    explicit InputEnd(Format format);
    ~InputEnd();
    InputEnd(const InputEnd&) = delete;
    InputEnd& operator=(const InputEnd&) = delete;

    // Every byte pushed into the library, in order.
    void Observe(const uint8_t* data, size_t size);

    struct Closing {
        std::vector<uint8_t> bytes;  // to push; empty when nothing is held back
        // Format 5: the bytes complete an audio frame cut short by the end of
        // the input, with zeros; the library's last audio frame then holds
        // bytes the input does not have, and a host leaves it out.
        bool completesTruncatedAudio = false;
    };
    // The frame the closing bytes begin is never handed out.
    Closing ClosingBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zrsp::recording
