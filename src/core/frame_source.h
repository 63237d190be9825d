// What a handle asks of the parser of its format, whichever framing that is:
// the four operations behind the exports. The framed formats implement it
// with the generic engine (core/framed_engine.h), the bare elementary stream
// with a splitter of its own, format 5 with both in two stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZrStreamParser.h"
#include "core/frame_queue.h"

namespace zrsp {

// Input a parser gave up, and why: told to the library's internal callers
// that ask (api/frame_stream.h), never to the exports.
struct DropEvent {
    enum class Cause : uint8_t {
        kSequenceBreak,  // format 5: a gap or a step back in the block numbers
        kDamagedBlock,   // format 5: a video block not followed by a start code
        kDamagedAudio,   // format 5: an audio frame not followed by a start code
        kCapacity,       // more than a buffer or the carry-over limit holds
        kReset,          // a reset, or a run of blocks started from nothing
    };
    Cause cause;
    uint64_t offset = 0;  // of the first byte given up, in the input
    uint64_t bytes = 0;
    bool offsetKnown = true;
    // The frame given up (ZRSP_MEDIA_*): 0 when the bytes held no frame
    // begun, only input in front of one.
    int32_t mediaType = 0;
};

// Where a parser tells what it gave up. An interface, so that the parsers
// (and the shared library and DLL they are part of) hold no container code.
class DropSink {
public:
    virtual void Add(const DropEvent& event) = 0;
    // The stream's bytes in front of the first frame of a run (`frame`, just
    // begun), which no frame holds: the headers a decoder needs before it.
    // Valid during the call only.
    virtual void Leading(const FrameInfo* frame, const uint8_t* bytes, size_t length) = 0;

protected:
    ~DropSink() = default;
};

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

    // For the library's internal callers (api/frame_stream.h): from now on
    // each frame's origin in the input is kept (see OriginOf) and what the
    // parser gives up is told to `drops`. The exports never ask, and pay
    // nothing for it.
    virtual void TrackInput(DropSink* drops) = 0;
    // Where `frame`, handed out by this source since its last input call,
    // lies in the input.
    virtual FrameOrigin Origin(const FrameInfo* frame) const = 0;
    // The input has ended: what it completes is queued (formats 1 and 5
    // hold their last frame until then).
    virtual void FinishInput() {}
};

}  // namespace zrsp
