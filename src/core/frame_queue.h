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

class FrameQueue {
public:
    FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;
    ~FrameQueue();

    // False when the initial pool could not be allocated.
    bool Usable() const { return usable; }

    // A record to fill: the front of the pool, or a new zeroed one. Never null:
    // when memory runs out the caller gets a stand-in record that PushReady and
    // ReleaseRecord drop, so at most that one frame is lost.
    FrameInfo* AcquireRecord() {
        return freeRecords.Empty() ? AcquireNewRecord() : freeRecords.PopFront();
    }
    // The record AcquireRecord would return, left where it is: the front of
    // the pool or, when the pool is empty, a zeroed record that stands for the
    // new one. A caller that fills it takes it with TakePeekedRecord; one that
    // does not has changed nothing.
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

private:
    FrameInfo* NewRecord();
    // The pool is empty: a new record, or the stand-in.
    FrameInfo* AcquireNewRecord();
    bool IsStandIn(const FrameInfo* record) const { return record == &standIn; }

    FrameInfo* scratchRecord = nullptr;
    RecordFifo readyFrames;
    RecordFifo freeRecords;
    size_t recordCount = 0;
    bool usable = false;
    FrameInfo standIn{};
    FrameInfo peekedNew{};
};

}  // namespace zrsp
