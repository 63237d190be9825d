#include "core/framed_engine.h"

#include <algorithm>
#include <cstring>

#include "core/start_codes.h"

namespace zrsp {

namespace {
constexpr long kCacheLine = 64;

// Asks for the lines of `data` from offset `requested`, where the last
// request ended, up to `upTo`.
inline void RequestLines(const uint8_t* data, long& requested, long upTo) {
    for (; requested < upTo; requested += kCacheLine) __builtin_prefetch(data + requested);
}
}  // namespace

FramedEngine::FramedEngine(const StartCodeSet& codes, uint8_t* buffer, uint32_t bufferSize,
                           bool finishing)
    : frameStarts(codes),
      finishesFrames(finishing),
      workBuffer(buffer),
      capacity(bufferSize),
      cursor(buffer) {}

FramedEngine::~FramedEngine() {
    // A frame still under construction goes back to the pool, which the
    // queue's destructor then releases with every other record.
    AbandonCurrentFrame();
}

void FramedEngine::AbandonCurrentFrame() {
    if (currentFrame) {
        frameQueue.ReleaseRecord(currentFrame);
        currentFrame = nullptr;
    }
}

void FramedEngine::DropHeldInput() {
    AbandonCurrentFrame();
    cursor = workBuffer;
    remaining = 0;
    bufferedLength = 0;
    pendingLength = 0;
}

bool FramedEngine::CutAtEnd(const FrameInfo& likeVideo, const FrameInfo& likeAudio,
                            CutFrame* cut) const {
    // Between calls the held bytes lie from `cursor` on, a frame's from its
    // start code; its pointers lead where the next call moves them.
    uint32_t skipped = 0;  // held bytes in front of the frame
    uint32_t header = 0;   // its start code and header
    uint32_t stated = 0;
    if (currentFrame && pendingLength > 0) {
        header = static_cast<uint32_t>(currentFrame->payloadData - currentFrame->frameData);
        stated = currentFrame->payloadLength;
    } else {
        // Too few bytes to be scanned: a frame may begin among them.
        HeaderRead read;
        FrameInfo probe{};
        for (;; ++skipped) {
            if (bufferedLength < skipped + kCodeSize) return false;
            const uint32_t code = ReadBe32(cursor + skipped);
            if (!frameStarts.Contains(code)) continue;
            read = ReadHeader(code, cursor + skipped + kCodeSize,
                              bufferedLength - skipped - kCodeSize, &probe);
            if (read.outcome != HeaderRead::Outcome::kNotAHeader) break;
        }
        if (read.outcome != HeaderRead::Outcome::kFrame || !read.media) return false;
        header = kCodeSize + read.headerLength;
        stated = read.payloadLength;
        if (bufferedLength - skipped >= header + stated) return false;  // not cut
    }
    const uint8_t* const start = cursor + skipped;
    const uint32_t held = bufferedLength - skipped;
    if (held <= header) return false;
    FrameInfo& r = cut->record;
    // The media comes from the header, read once more over the fields kept.
    FrameInfo probe{};
    ReadHeader(ReadBe32(start), start + kCodeSize, held - kCodeSize, &probe);
    if (probe.mediaType != ZRSP_MEDIA_VIDEO && probe.mediaType != ZRSP_MEDIA_AUDIO) return false;
    r = probe.mediaType == ZRSP_MEDIA_VIDEO ? likeVideo : likeAudio;
    ReadHeader(ReadBe32(start), start + kCodeSize, held - kCodeSize, &r);
    r.frameData = start;
    r.payloadData = start + header;
    r.payloadLength = held - header;
    r.frameLength = held;
    if (finishesFrames) {
        // What the payload held tells, as of a complete frame; a payload the
        // format could not use whole is still all there is of this one.
        FinishFrame(&r);
        r.payloadLength = held - header;
    }
    FrameOrigin& o = cut->origin;
    o = FrameOrigin{};
    o.known = drops != nullptr;
    o.frameOffset = inputOffset - bufferedLength + skipped;
    o.payloadOffset = o.frameOffset + header;
    o.streamPosition = o.frameOffset;
    cut->statedPayload = stated;
    return true;
}

int32_t FramedEngine::Reset(int32_t mode) {
    if (mode == 2) {
        enabled = false;
        return 0;
    }
    // The held bytes are the last ones of the input.
    Report(DropEvent::Cause::kReset, inputOffset - bufferedLength, bufferedLength);
    // The abandoned record enters the pool ahead of the flushed frames.
    AbandonCurrentFrame();
    cursor = workBuffer;
    remaining = 0;
    bufferedLength = 0;
    pendingLength = 0;
    enabled = true;
    frameQueue.FlushReady();
    return 0;
}

inline HeaderRead::Outcome FramedEngine::BeginFrame() {
    // The record the frame will get, still in the pool: a reader that finds
    // no frame leaves it there untouched.
    FrameInfo* record = frameQueue.PeekRecord();
    const HeaderRead read = ReadHeader(startCode, cursor, static_cast<uint32_t>(remaining), record);
    if (read.outcome != HeaderRead::Outcome::kFrame) return read.outcome;

    record = frameQueue.TakePeekedRecord(record);
    if (drops) {
        FrameOrigin& origin = OriginOf(record);
        origin.frameOffset = scanBaseOffset + static_cast<uint64_t>(cursor - kCodeSize - scanBase);
        origin.payloadOffset = origin.frameOffset + kCodeSize + read.headerLength;
        origin.known = true;
        origin.streamPosition = origin.frameOffset;
    }
    record->frameData = cursor - kCodeSize;
    record->payloadData = cursor + read.headerLength;
    record->payloadLength = read.payloadLength;
    record->frameLength = read.media ? kCodeSize + read.headerLength + read.payloadLength : 0;
    currentFrame = record;
    pendingLength = read.payloadLength;
    cursor += read.headerLength;
    remaining -= static_cast<int32_t>(read.headerLength);
    return HeaderRead::Outcome::kFrame;
}

inline bool FramedEngine::VerifyNext() {
    if (!CheckNextStartCode(frameStarts, cursor, remaining, startCode)) return false;
    if (finishesFrames) FinishFrame(currentFrame);
    return true;
}

int32_t FramedEngine::InputData(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) return -1;
    const uint64_t chunkOffset = inputOffset;
    inputOffset += length;

    if (length > capacity - bufferedLength) {
        // Too much for the buffer: the chunk and everything held are dropped;
        // the ready frames stay fetchable.
        Report(DropEvent::Cause::kCapacity, chunkOffset - bufferedLength,
               uint64_t{bufferedLength} + length, currentFrame ? currentFrame->mediaType : 0);
        AbandonCurrentFrame();
        pendingLength = 0;
        bufferedLength = 0;
        cursor = workBuffer;
        return 0;
    }

    if (cursor != workBuffer) {
        std::memmove(workBuffer, cursor, bufferedLength);
        cursor = workBuffer;
    }
    frameQueue.FlushReady();
    startCode = kNoCode;

    bool scanningWorkBuffer = false;
    const uint8_t* verifiedFrom = nullptr;

    if (pendingLength == 0) {
        if (bufferedLength > 0) {
            std::memcpy(workBuffer + bufferedLength, data, length);
            remaining = static_cast<int32_t>(bufferedLength + length);
            scanBase = workBuffer;
            scanBaseOffset = chunkOffset - bufferedLength;
            bufferedLength = 0;
            scanningWorkBuffer = true;
        } else {
            cursor = data;
            remaining = static_cast<int32_t>(length);
            scanBase = data;
            scanBaseOffset = chunkOffset;
        }
    } else {
        if (length < pendingLength) {
            std::memcpy(workBuffer + bufferedLength, data, length);
            bufferedLength += length;
            pendingLength -= length;
            return 0;
        }
        if (!currentFrame) {
            pendingLength = 0;
            bufferedLength = 0;
            return 0;
        }
        // The frame is complete at the start of the work buffer, where its
        // pointers already lead; the rest of the chunk is read in place.
        scanBase = data;
        scanBaseOffset = chunkOffset;
        std::memcpy(workBuffer + bufferedLength, data, pendingLength);
        bufferedLength += pendingLength;
        cursor = data + pendingLength;
        remaining = static_cast<int32_t>(length - pendingLength);
        if (VerifyNext()) {
            verifiedFrom = data + pendingLength;
        } else {
            // The frame's bytes are given up. The bytes VerifyNext consumed
            // must not join the chunk's first bytes into a start code that
            // would begin before the chunk.
            currentFrame->payloadLength = 0;
            bufferedLength = 0;
            cursor = data;
            remaining = static_cast<int32_t>(length);
            startCode = kNoCode;
        }
        pendingLength = 0;
        frameQueue.PushReady(currentFrame);
        currentFrame = nullptr;
    }

    Scan(scanningWorkBuffer, verifiedFrom);
    return 0;
}

// Holding bytes for the next call. From the host's chunk they are copied
// behind a frame completed at the start of this call (if its bytes are still
// held); in the work buffer they stay where they are, so that no frame queued
// during this call is overwritten. The next call moves them to the front.
void FramedEngine::Hold(const uint8_t* from, uint32_t length, bool scanningWorkBuffer) {
    if (scanningWorkBuffer) {
        cursor = from;
    } else {
        std::memcpy(workBuffer + bufferedLength, from, length);
        cursor = workBuffer + bufferedLength;
    }
    bufferedLength = length;
}

inline bool FramedEngine::FindStartCode() {
    // Behind a frame the code VerifyNext read is usually there already.
    if (remaining > 0 && frameStarts.Contains(startCode)) return true;
    return AdvanceToCode(frameStarts.Set(), cursor, remaining, startCode);
}

void FramedEngine::Scan(bool scanningWorkBuffer, const uint8_t* verifiedFrom) {
    // Frames are skipped by their lengths, so each header read would wait for
    // memory on its own. The lines just ahead of the cursor are asked for, a
    // few small frames' worth, so that the memory system streams them. The
    // payload of a large frame is not: its lines would cost more bandwidth
    // than one wait for the next header, which is asked for instead.
    const uint8_t* const start = cursor;
    const long length = remaining;
    long requested = 0;  // bytes from `start` asked for so far
    for (;;) {
        RequestLines(start, requested, std::min<long>(length, (cursor - start) + kReadAhead));
        if (!enabled) {
            bufferedLength = 0;
            pendingLength = 0;
            cursor = workBuffer;
            return;
        }
        if (remaining < kScanMinimum) {
            // A start code VerifyNext has just read is held with the tail, so
            // that the next call finds it and the frame behind it.
            const uint8_t* from = verifiedFrom ? verifiedFrom : cursor;
            Hold(from, static_cast<uint32_t>(cursor - from) + static_cast<uint32_t>(remaining),
                 scanningWorkBuffer);
            pendingLength = 0;
            return;
        }
        verifiedFrom = nullptr;

        if (!FindStartCode()) {
            // The last value formed is left untested: its bytes are held and
            // scanned again next time.
            Hold(cursor - kCodeSize, kCodeSize, scanningWorkBuffer);
            pendingLength = 0;
            return;
        }
        const HeaderRead::Outcome outcome = BeginFrame();
        if (outcome == HeaderRead::Outcome::kNeedMore) {
            Hold(cursor - kCodeSize, kCodeSize + static_cast<uint32_t>(remaining),
                 scanningWorkBuffer);
            pendingLength = 0;
            return;
        }
        if (outcome == HeaderRead::Outcome::kNotAHeader) {
            // The scan goes on from the code's second byte, as if the code had
            // not been accepted; all four bytes lie in the scan buffer.
            cursor -= kCodeSize - 1;
            remaining += static_cast<int32_t>(kCodeSize - 1);
            startCode = kNoCode;
            continue;
        }
        if (pendingLength > kLargeFrame && pendingLength <= static_cast<uint32_t>(remaining)) {
            const long next = (cursor - start) + static_cast<long>(pendingLength);
            requested = std::max(requested, next);
            RequestLines(start, requested, std::min(length, next + kCacheLine));
        }

        if (pendingLength > static_cast<uint32_t>(remaining)) {
            if (pendingLength >= kCarryOverLimit) {
                // Too long to carry over: an all-zero record takes its place.
                if (drops) {
                    // Given up: the frame from its start code to the data's
                    // end; the next call scans its bytes afresh.
                    const FrameOrigin& origin = OriginOf(currentFrame);
                    Report(DropEvent::Cause::kCapacity, origin.frameOffset,
                           origin.payloadOffset - origin.frameOffset +
                               static_cast<uint32_t>(remaining),
                           currentFrame->mediaType);
                }
                std::memset(currentFrame, 0, sizeof(FrameInfo));
                frameQueue.PushReady(currentFrame);
                currentFrame = nullptr;
                cursor = workBuffer;
                bufferedLength = 0;
                pendingLength = 0;
                return;
            }
            // Carry the frame over, from its start code to the data's end.
            const uint32_t header =
                static_cast<uint32_t>(currentFrame->payloadData - currentFrame->frameData);
            Hold(cursor - header, header + static_cast<uint32_t>(remaining), scanningWorkBuffer);
            currentFrame->frameData = workBuffer;
            currentFrame->payloadData = workBuffer + header;
            pendingLength -= static_cast<uint32_t>(remaining);
            return;
        }

        // Complete within the data at hand (a header announcing no payload
        // included).
        cursor += pendingLength;
        remaining -= static_cast<int32_t>(pendingLength);
        const uint8_t* frameEnd = cursor;
        const int32_t remainingAtEnd = remaining;
        if (VerifyNext()) {
            verifiedFrom = frameEnd;
        } else {
            // Damaged: resume behind its header, so that start codes among
            // the payload's first bytes are seen and no consumed byte mixes
            // into a code the stream does not hold.
            currentFrame->payloadLength = 0;
            cursor = frameEnd - pendingLength;
            remaining = remainingAtEnd + static_cast<int32_t>(pendingLength);
            startCode = kNoCode;
        }
        frameQueue.PushReady(currentFrame);
        currentFrame = nullptr;
        pendingLength = 0;
    }
}

}  // namespace zrsp
