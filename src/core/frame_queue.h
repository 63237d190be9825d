// Finished frames waiting for the host, and the pool of reusable records.
//
// Records are recycled without being cleared: a parser writes the fields its
// kind of frame defines and every other field keeps its last value. Both FIFOs
// always have room for every record the queue owns, so moving records between
// them never allocates and never fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZrStreamParser.h"
#include "core/record_fifo.h"

namespace zrsp {

// Where a frame lies in the input, for the library's internal callers that
// ask (api/frame_stream.h): the absolute offsets of its first byte and of
// its payload's. Parsers write it only when asked to; the exports never read it.
struct FrameOrigin {
    uint64_t frameOffset = 0;
    uint64_t payloadOffset = 0;
    bool known = false;
    // Of the first byte among the bytes the parser's splitter cuts, counted
    // from the parser's first input: the input itself, or format 5's joined
    // video payloads.
    uint64_t streamPosition = 0;
    // Format 5: the video block of the frame's start code and the one before
    // it (an audio frame: the last video block in front of it, as `block`).
    struct Block {
        uint64_t position = 0;       // of its first payload byte, as streamPosition
        uint64_t payloadOffset = 0;  // of that byte in the input
        uint64_t offset = 0;         // of its start code in the input
        int64_t utcSeconds = 0;
        uint32_t sequence = 0;
        bool known = false;
    };
    Block block, previousBlock;
};

// A record of a queue that tracks origins (FrameQueue::TrackOrigins): the
// record a host sees, and its origin behind it. A queue that does not (what
// every handle of the C functions has) holds bare FrameInfo records, as
// small as the host's view of them.
struct FrameRecord {
    FrameInfo info{};  // first: a record's address is its info's
    FrameOrigin origin;
};

// The origin of a record of a queue that tracks origins (every FrameInfo a
// tracking parser hands out is one).
inline FrameOrigin& OriginOf(FrameInfo* record) {
    return reinterpret_cast<FrameRecord*>(record)->origin;
}
inline const FrameOrigin& OriginOf(const FrameInfo* record) {
    return reinterpret_cast<const FrameRecord*>(record)->origin;
}

class FrameQueue {
public:
    FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;
    ~FrameQueue();

    // False when the initial pool could not be allocated.
    bool Usable() const { return usable; }

    // From now on every record carries its origin (OriginOf): the pool's
    // records are replaced by ones that do. Only before the first record is
    // taken. False when memory runs out; the queue then stays as it was, for
    // hosts that never ask for origins.
    bool TrackOrigins();

    // A record to fill: the front of the pool, or a new zeroed one. Never null:
    // when memory runs out the caller gets a stand-in record that PushReady and
    // ReleaseRecord drop, so at most that one frame is lost.
    FrameInfo* AcquireRecord() {
        return freeRecords.Empty() ? AcquireNewRecord() : freeRecords.PopFront();
    }
    // The record AcquireRecord would return, left where it is: the front of
    // the pool or, when the pool is empty, a zeroed record that stands for the
    // new one. A caller that fills it takes it with TakePeekedRecord; one that
    // does not has changed nothing. Only its FrameInfo is to be filled.
    FrameInfo* PeekRecord() {
        if (!freeRecords.Empty()) return freeRecords.Front();
        peekedNew = FrameInfo{};
        return &peekedNew;
    }
    // The record `peeked` (from PeekRecord) stands for, taken, its fields as
    // filled in.
    FrameInfo* TakePeekedRecord(FrameInfo* peeked) {
        if (peeked != &peekedNew) return freeRecords.PopFront();
        FrameInfo* record = AcquireNewRecord();
        *record = peekedNew;
        return record;
    }
    void PushReady(FrameInfo* record) {
        if (!IsStandIn(record)) readyFrames.PushBack(record);
    }
    // Gives a record taken with AcquireRecord back to the pool unqueued.
    void ReleaseRecord(FrameInfo* record) {
        if (!IsStandIn(record)) freeRecords.PushBack(record);
    }
    // Every ready frame goes back to the pool, in order.
    void FlushReady();

    // Front ready frame, moved to the back of the pool; null when none.
    FrameInfo* PopReady() {
        if (readyFrames.Empty()) return nullptr;
        scratchRecord = readyFrames.PopFront();
        freeRecords.PushBack(scratchRecord);
        return scratchRecord;
    }
    // Like PopReady, skipping (into the pool) frames whose frameSubtype is not 0.
    FrameInfo* PopReadyKey();

    bool HasReady() const { return !readyFrames.Empty(); }
    size_t ReadyCount() const { return readyFrames.Size(); }
    const FrameInfo* ReadyAt(size_t i) const { return readyFrames.At(i); }

private:
    // A new zeroed record of the queue's kind, with room reserved for it in
    // both FIFOs; null when memory runs out.
    FrameInfo* NewRecord();
    // The pool is empty: a new record, or the stand-in.
    FrameInfo* AcquireNewRecord();
    bool IsStandIn(const FrameInfo* record) const {
        return record == reinterpret_cast<const FrameInfo*>(standIn);
    }

    FrameInfo* scratchRecord = nullptr;
    RecordFifo readyFrames;
    RecordFifo freeRecords;
    size_t recordCount = 0;
    bool usable = false;
    bool tracking = false;
    // Out of line, so that what a parser touches for every frame stays
    // close together; it has room for an origin whether one is tracked or not.
    FrameRecord* standIn = nullptr;
    FrameInfo peekedNew{};
};

}  // namespace zrsp
