// Base of every format parser: the frame queue, the scanner state, and the
// generic input engine into which framed formats plug three hooks.
//
// The engine reads a chunk in place whenever nothing is carried over from the
// previous call; only what must outlive the call (a short tail, a start code
// whose header is incomplete, the beginning of an incomplete frame) is copied
// into the work buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ZrStreamParser.h"
#include "core/byte_order.h"
#include "core/frame_queue.h"
#include "core/limits.h"
#include "core/start_code_scan.h"

namespace zrsp {

class ParserBase {
public:
    // `workBuffer` is lent, not owned; `capacity` is its size in bytes.
    explicit ParserBase(uint8_t* workBuffer, uint32_t capacity = kSharedBufferSize);
    ParserBase(const ParserBase&) = delete;
    ParserBase& operator=(const ParserBase&) = delete;
    virtual ~ParserBase();

    // Hooks of the framed formats.
    virtual bool IsStartCode(uint32_t code) = 0;
    virtual bool ParseHeader() { return true; }
    virtual bool VerifyNext() { return true; }

    // The generic engine: -1 for a null or empty chunk, else 0.
    virtual int32_t InputData(const uint8_t* data, uint32_t length);
    virtual FrameInfo* GetNextFrame();
    virtual FrameInfo* GetNextKeyFrame();

    // Mode 2 stops parsing; any other mode drops held input and waiting
    // frames and resumes parsing. Always 0.
    int32_t Reset(int32_t mode);

    // False when construction could not get the memory it needs.
    virtual bool Usable() const { return frameQueue.Usable(); }

    // Read-only views for diagnostics and white-box tests.
    const FrameQueue& Queue() const { return frameQueue; }
    const FrameInfo* CurrentFrame() const { return currentFrame; }
    const FrameInfo* LastFrame() const { return lastFrame; }
    const uint8_t* WorkBuffer() const { return workBuffer; }
    const uint8_t* Cursor() const { return cursor; }
    uint32_t StartCode() const { return startCode; }
    uint32_t PendingLength() const { return pendingLength; }
    uint32_t BufferedLength() const { return bufferedLength; }
    int32_t Remaining() const { return remaining; }
    bool Enabled() const { return enabled; }
    uint32_t Capacity() const { return capacity; }
    const StartCodeSet& ScanCodes() const { return scanCodes; }

protected:
    // Drops the frame under construction: its record goes back to the pool.
    virtual void AbandonCurrentFrame();
    // Reset (other than mode 2) calls it last, for state of a derived parser's
    // own that a reset clears.
    virtual void ResetOwnState() {}

    // The check shared by the framed formats: the bytes at `cursor`, up to
    // four, must begin one of `codes`. Consumes what it reads into
    // `startCode`; true on a full match or when the data ends first.
    bool CheckNextStartCode(const uint32_t* codes, size_t count) {
        // The usual case, a whole code, in one read; the byte loop decides
        // where a mismatch or the data's end stops it.
        if (remaining >= 4) {
            const uint32_t next = ReadBe32(cursor);
            for (size_t i = 0; i < count; ++i) {
                if (codes[i] == next) {
                    startCode = next;
                    cursor += 4;
                    remaining -= 4;
                    return true;
                }
            }
        }
        return CheckNextStartCodeBytewise(codes, count);
    }

    // For a derived constructor: exactly the values IsStartCode accepts.
    // With them the scan tests only likely positions instead of calling
    // IsStartCode for every byte; without them (or with more codes than the
    // set holds) it calls IsStartCode byte by byte.
    void DeclareStartCodes(std::initializer_list<uint32_t> codes);

    FrameQueue frameQueue;
    FrameInfo* currentFrame = nullptr;
    FrameInfo* lastFrame = nullptr;
    uint8_t* workBuffer;
    const uint8_t* cursor;
    uint32_t startCode = 0;
    uint32_t pendingLength = 0;
    uint32_t bufferedLength = 0;
    int32_t remaining = 0;
    bool enabled = true;
    uint32_t capacity;
    StartCodeSet scanCodes;

private:
    bool CheckNextStartCodeBytewise(const uint32_t* codes, size_t count);
    // Keeps `length` bytes from `from` for the next call (see the .cpp).
    void Hold(const uint8_t* from, uint32_t length, bool scanningWorkBuffer);
    // Parses the scan buffer from `cursor` to its end (the engine's main loop).
    void Scan(bool scanningWorkBuffer, const uint8_t* verifiedFrom);
    // Scan pass: advances to the next accepted start code; false at the end.
    bool FindStartCode();
};

}  // namespace zrsp
