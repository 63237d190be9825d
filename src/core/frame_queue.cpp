#include "core/frame_queue.h"

#include <new>

#include "core/limits.h"

namespace zrsp {

FrameQueue::FrameQueue() {
    usable = true;
    for (uint32_t i = 0; i < kInitialRecords; ++i) {
        FrameInfo* record = NewRecord();
        if (!record) {
            usable = false;
            break;
        }
        freeRecords.PushBack(record);
    }
}

FrameQueue::~FrameQueue() {
    while (!freeRecords.Empty()) delete reinterpret_cast<FrameRecord*>(freeRecords.PopFront());
    while (!readyFrames.Empty()) delete reinterpret_cast<FrameRecord*>(readyFrames.PopFront());
    scratchRecord = nullptr;
}

FrameInfo* FrameQueue::NewRecord() {
    // Room in both FIFOs first, so that no later move can fail.
    if (!readyFrames.Reserve(recordCount + 1) || !freeRecords.Reserve(recordCount + 1))
        return nullptr;
    FrameRecord* record = new (std::nothrow) FrameRecord{};
    if (!record) return nullptr;
    ++recordCount;
    return &record->info;
}

FrameInfo* FrameQueue::AcquireNewRecord() {
    FrameInfo* record = NewRecord();
    return record ? record : &standIn.info;
}

void FrameQueue::FlushReady() {
    while (!readyFrames.Empty()) {
        scratchRecord = readyFrames.PopFront();
        freeRecords.PushBack(scratchRecord);
    }
}

FrameInfo* FrameQueue::PopReadyKey() {
    while (FrameInfo* record = PopReady()) {
        if (record->frameSubtype == 0) return record;
    }
    return nullptr;
}

}  // namespace zrsp
