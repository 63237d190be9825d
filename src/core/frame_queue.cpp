/*
 * Circulates records between a pool and a ready queue; popping a frame returns its record to the
 * back of the pool at once, so its contents last only until the record is acquired again.
 */
#include "core/frame_queue.h"

#include <new>

#include "core/limits.h"

namespace zrsp {

FrameQueue::FrameQueue() {
    usable_ = true;
    for (uint32_t i = 0; i < kInitialRecords; ++i) {
        FrameInfo* record = NewRecord();
        if (!record) {
            usable_ = false;
            break;
        }
        freeRecords_.PushBack(record);
    }
}

// Deletes just what the two FIFOs hold, so an acquired record must be pushed or released before
// this runs.
FrameQueue::~FrameQueue() {
    while (!freeRecords_.Empty()) delete freeRecords_.PopFront();
    while (!readyFrames_.Empty()) delete readyFrames_.PopFront();
    scratchRecord_ = nullptr;
}

FrameInfo* FrameQueue::NewRecord() {
    // Room in both FIFOs first, so that no later move can fail.
    if (!readyFrames_.Reserve(recordCount_ + 1) || !freeRecords_.Reserve(recordCount_ + 1))
        return nullptr;
    FrameInfo* record = new (std::nothrow) FrameInfo{};
    if (record) ++recordCount_;
    return record;
}

FrameInfo* FrameQueue::AcquireNewRecord() {
    FrameInfo* record = NewRecord();
    return record ? record : &standIn_;
}

void FrameQueue::FlushReady() {
    while (!readyFrames_.Empty()) {
        scratchRecord_ = readyFrames_.PopFront();
        freeRecords_.PushBack(scratchRecord_);
    }
}

FrameInfo* FrameQueue::PopReadyKey() {
    // With ready subtypes 1, 1, 0 the third record is returned and all three end up in the pool.
    while (FrameInfo* record = PopReady()) {
        if (record->frameSubtype == 0) return record;
    }
    return nullptr;
}

}  // namespace zrsp
