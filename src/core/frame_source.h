// What a handle asks of the parser of its format, whichever framing that is:
// the four operations behind the exports. The framed formats implement it
// with the generic engine (core/framed_engine.h), the bare elementary stream
// with a splitter of its own, format 5 with both in two stages.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"

namespace zrsp {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Takes a chunk of the stream; the frames it completes are queued. 0, or
    // -1 where the framing refuses the chunk (the engine: a null or empty one).
    virtual int32_t InputData(const uint8_t* data, uint32_t length) = 0;
    // The next queued frame, or null.
    virtual FrameInfo* GetNextFrame() = 0;
    // The next queued frame whose frameSubtype is 0, the others before it
    // skipped; or null.
    virtual FrameInfo* GetNextKeyFrame() = 0;
    // Mode 2 stops taking frames from the input; any other mode drops held
    // input and waiting frames and takes frames again. Always 0.
    virtual int32_t Reset(int32_t mode) = 0;
    // False when construction could not get the memory it needs.
    virtual bool Usable() const = 0;
};

}  // namespace zrsp
