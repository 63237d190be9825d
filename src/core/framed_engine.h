// The generic input engine of the framed formats (3, 4, 6 and the blocks of
// 5): it finds the start codes a format's frames begin with, has the format
// read the header behind each, queues every complete frame that a start code
// follows, and carries whatever is unfinished at the end of a chunk over to
// the next call in the work buffer.
//
// A format derives from it and supplies what is its own: the codes its frames
// begin with, a header reader, and optionally what to take from a complete
// frame. The bookkeeping of records, pointers and cursor is the engine's
// alone.
//
// The engine reads a chunk in place whenever nothing is carried over from the
// previous call; only what must outlive the call (a short tail, a start code
// whose header is incomplete, the beginning of an incomplete frame) is copied
// into the work buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZrStreamParser.h"
#include "core/byte_order.h"
#include "core/frame_queue.h"
#include "core/frame_source.h"
#include "core/limits.h"
#include "core/start_code_scan.h"
#include "core/start_codes.h"

namespace zrsp {

// What a header reader made of the bytes behind a start code.
struct HeaderRead {
    enum class Outcome : uint8_t {
        kFrame,       // a header: a frame begins here
        kNeedMore,    // the bytes at hand end inside the header
        kNotAHeader,  // not the beginning of a frame after all
    };

    Outcome outcome = Outcome::kNeedMore;
    uint32_t headerLength = 0;   // bytes between the start code and the payload
    uint32_t payloadLength = 0;  // bytes behind the header that belong to the frame
    // False for blocks that are not media: their frameLength 0 tells hosts
    // to skip them.
    bool media = true;

    static constexpr HeaderRead Frame(uint32_t header, uint32_t payload) {
        return {Outcome::kFrame, header, payload, true};
    }
    static constexpr HeaderRead NonMediaFrame(uint32_t header, uint32_t payload) {
        return {Outcome::kFrame, header, payload, false};
    }
    static constexpr HeaderRead NeedMore() { return {Outcome::kNeedMore, 0, 0, true}; }
    static constexpr HeaderRead NotAHeader() { return {Outcome::kNotAHeader, 0, 0, true}; }
};

// The codes a format's frames begin with, as the engine tests them at every
// frame: those of the form 00 00 01 xx by a table of their last bytes.
class FrameStarts {
public:
    FrameStarts(const StartCodeSet& codes) : set(codes) {  // NOLINT: a set is one
        for (size_t i = 0; i < codes.Count(); ++i) {
            const uint32_t code = codes.Code(i);
            if ((code >> 8) == kCodePrefix) lastBytes[(code >> 5) & 7] |= 1u << (code & 31);
        }
    }
    bool Contains(uint32_t code) const {
        if ((code >> 8) == kCodePrefix) return (lastBytes[(code >> 5) & 7] >> (code & 31)) & 1;
        return set.Contains(code);
    }
    const StartCodeSet& Set() const { return set; }

private:
    StartCodeSet set;
    uint32_t lastBytes[8] = {};
};

// The check behind a complete frame: the bytes at `cursor`, up to four, must
// begin one of `codes`. Consumes what it reads, shifting it into `code`; true
// on a full match or when the data ends first.
inline bool CheckNextStartCode(const FrameStarts& codes, const uint8_t*& cursor, int32_t& remaining,
                               uint32_t& code) {
    // The usual case, a whole code, in one read; the byte loop decides where
    // a mismatch or the data's end stops it.
    if (remaining >= 4) {
        const uint32_t next = ReadBe32(cursor);
        if (codes.Contains(next)) {
            code = next;
            cursor += 4;
            remaining -= 4;
            return true;
        }
    }
    code = 0;
    if (remaining <= 0) return true;
    for (int k = 1; k <= 4; ++k) {
        code = code << 8 | *cursor++;
        --remaining;
        const int shift = 8 * (4 - k);
        bool prefixOfSome = false;
        const StartCodeSet& set = codes.Set();
        for (size_t i = 0; i < set.Count(); ++i) prefixOfSome |= (set.Code(i) >> shift) == code;
        if (!prefixOfSome) return false;
        if (remaining == 0) return true;
    }
    return true;
}

class FramedEngine : public FrameSource {
public:
    FramedEngine(const FramedEngine&) = delete;
    FramedEngine& operator=(const FramedEngine&) = delete;
    ~FramedEngine() override;

    // -1 for a null or empty chunk, else 0.
    int32_t InputData(const uint8_t* data, uint32_t length) final;
    FrameInfo* GetNextFrame() final { return frameQueue.PopReady(); }
    FrameInfo* GetNextKeyFrame() final { return frameQueue.PopReadyKey(); }
    int32_t Reset(int32_t mode) final;
    bool Usable() const final { return frameQueue.Usable(); }
    bool TrackInput(DropSink* sink) final {
        if (!frameQueue.TrackOrigins()) return false;
        drops = sink;
        return true;
    }
    FrameOrigin Origin(const FrameInfo* frame) const final { return OriginOf(frame); }

    // What is held between calls, for an owner that completes the end of the
    // input: the frame whose bytes are still missing (null when none), how
    // many, and how many bytes are held in all.
    struct Held {
        const FrameInfo* frame;
        uint32_t missing;
        uint32_t bytes;
    };
    Held HeldInput() const {
        return {pendingLength > 0 ? currentFrame : nullptr, pendingLength, bufferedLength};
    }
    // Gives up what is held (an incomplete header or frame at the end of the
    // input); the queued frames stay.
    void DropHeldInput();
    bool CutAtEnd(const FrameInfo& likeVideo, const FrameInfo& likeAudio,
                  CutFrame* cut) const final;

protected:
    // `frameStarts`: the codes the format's frames begin with; every complete
    // frame must be followed by one. No code may begin with the byte FF (a
    // scan starts from all ones). `buffer` of `capacity` bytes is lent, not
    // owned.
    // `finishesFrames`: the format has FinishFrame do something (the engine
    // does not call it otherwise).
    FramedEngine(const StartCodeSet& frameStarts, uint8_t* buffer,
                 uint32_t capacity = kSharedBufferSize, bool finishesFrames = false);

    // The header behind the start code `code`: `available` bytes, at least
    // one, lie at `header` up to the data's end. For a frame the reader
    // writes the fields its format defines into `record`, the record the
    // frame will get; the engine then writes frameData, payloadData,
    // payloadLength and frameLength. Otherwise it writes nothing.
    virtual HeaderRead ReadHeader(uint32_t code, const uint8_t* header, uint32_t available,
                                  FrameInfo* record) const = 0;
    // A complete frame followed by a start code; its bytes lie one after
    // another from frameData. The format may take further fields from them.
    virtual void FinishFrame(FrameInfo* /*record*/) const {}

private:
    // Drops the frame under construction: its record goes back to the pool.
    void AbandonCurrentFrame();
    // Has the format read the header behind `startCode`; on a frame, begins it.
    HeaderRead::Outcome BeginFrame();
    // The check behind `currentFrame`, then what the format takes from it.
    bool VerifyNext();
    // Keeps `length` bytes from `from` for the next call (see the .cpp).
    void Hold(const uint8_t* from, uint32_t length, bool scanningWorkBuffer);
    // Parses the scan buffer from `cursor` to its end (the engine's main loop).
    void Scan(bool scanningWorkBuffer, const uint8_t* verifiedFrom);
    // Scan pass: advances to the next frame start; false at the end.
    bool FindStartCode();

    FrameQueue frameQueue;
    const FrameStarts frameStarts;
    const bool finishesFrames;
    FrameInfo* currentFrame = nullptr;
    uint8_t* const workBuffer;
    const uint32_t capacity;
    // Read position in the data being scanned; between calls, the first held byte.
    const uint8_t* cursor;
    // The last four bytes read, the earliest most significant.
    uint32_t startCode = 0;
    // Bytes of currentFrame behind cursor (in a call) or still missing
    // (between calls); 0 when no frame is pending.
    uint32_t pendingLength = 0;
    // Between calls: bytes held from cursor. In a call: bytes at the start of
    // the work buffer of a frame completed at the start of the call.
    uint32_t bufferedLength = 0;
    // Bytes from cursor to the end of the data being scanned.
    int32_t remaining = 0;
    bool enabled = true;
    // Tracking (TrackInput): where the input stands, and the offset of the
    // first byte of the data being scanned.
    DropSink* drops = nullptr;
    uint64_t inputOffset = 0;
    const uint8_t* scanBase = nullptr;
    uint64_t scanBaseOffset = 0;
    void Report(DropEvent::Cause cause, uint64_t offset, uint64_t bytes, int32_t media = 0) {
        if (drops && bytes > 0) drops->Add({cause, offset, bytes, true, media, offset});
    }
};

}  // namespace zrsp
