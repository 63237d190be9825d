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
    // begun, only input in front of one (or are a damaged block's).
    int32_t mediaType = 0;
    // Of the first byte given up, as FrameOrigin::streamPosition, where the
    // bytes were the splitter's (a damaged block's or audio frame's: 0).
    uint64_t position = 0;
    // A damaged audio frame: the payload bytes its header states (its
    // samples' time), however many of them arrived.
    uint64_t statedBytes = 0;
};

// Format 5: a video block whose number does not run on from the block before
// (nothing is given up for that alone), or the block right after one: the
// numbers tell how many blocks are missing, or that a number is damaged.
struct BlockBreak {
    uint64_t offset = 0;  // of the block's start code in the input
    bool offsetKnown = true;
    uint32_t before = 0;        // the number of the video block before it
    uint32_t after = 0;         // its own
    bool followsBreak = false;  // the block before it did not run on either
};

// Where a parser tells what it gave up, and what else it knows of the input
// that its frames do not say. An interface, so that the parsers (and the
// shared library and DLL they are part of) hold no container code.
class DropSink {
public:
    virtual void Add(const DropEvent& event) = 0;
    virtual void Break(const BlockBreak& block) = 0;
    // The stream's bytes in front of the first frame of a run (`frame`, just
    // begun), which no frame holds: the headers a decoder needs before it.
    // Valid during the call only.
    virtual void Leading(const FrameInfo* frame, const uint8_t* bytes, size_t length) = 0;

protected:
    ~DropSink() = default;
};

// The frame the end of the input cuts, where the framing keeps such a frame
// to itself (the end completes nothing): all the input holds of it.
struct CutFrame {
    // Its header's fields and what the bytes held of its payload tell (as a
    // complete frame's would be read), over those of `like`; frameData,
    // payloadData, payloadLength and frameLength span the bytes held.
    FrameInfo record{};
    FrameOrigin origin;
    uint32_t statedPayload = 0;  // the payload bytes its header states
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
    // parser gives up is told to `drops`. Before the first input only. The
    // exports never ask, and pay nothing for it: their records and parsers
    // carry no room for origins. False when the memory for them cannot be
    // had; the parser is then to be discarded.
    virtual bool TrackInput(DropSink* drops) = 0;
    // Where `frame`, handed out by this source since its last input call,
    // lies in the input.
    virtual FrameOrigin Origin(const FrameInfo* frame) const = 0;
    // The input has ended: what it completes is queued (formats 1 and 5
    // hold their last frame until then). True when the input ended inside a
    // frame's bytes, which the next frame handed out is: what it holds is
    // all there is of it.
    virtual bool FinishInput() { return false; }
    // An audio frame handed out whole, its start code and header in front
    // of its samples (a bare stream's: payloadData is frameData): where in
    // its `length` bytes at `frame` the samples begin, and how many of them
    // its header states, as far as the frame holds them. False where the
    // payload is the samples.
    virtual bool AudioSamples(const uint8_t* /*frame*/, uint32_t /*length*/, uint32_t* /*at*/,
                              uint32_t* /*count*/) const {
        return false;
    }
    // The frame a framing that completes nothing at the end of the input
    // holds of a media frame the input ends in, with at least one payload
    // byte; the fields its header leaves unstated are those of
    // `likeVideo` or `likeAudio`, by its media. Valid until the next input
    // call or Reset.
    virtual bool CutAtEnd(const FrameInfo& /*likeVideo*/, const FrameInfo& /*likeAudio*/,
                          CutFrame* /*cut*/) const {
        return false;
    }
};

}  // namespace zrsp
