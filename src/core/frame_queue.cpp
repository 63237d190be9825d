#include "core/frame_queue.h"

#include <new>

#include "core/limits.h"

namespace zrsp {

namespace {

// Records are raw storage of one of two sizes (bare, or with an origin), so
// that a record of either kind is given back the same way.
FrameInfo* NewStorage(bool withOrigin) {
    unsigned char* storage =
        new (std::nothrow) unsigned char[withOrigin ? sizeof(FrameRecord) : sizeof(FrameInfo)];
    if (!storage) return nullptr;
    if (withOrigin) return &(new (storage) FrameRecord{})->info;
    return new (storage) FrameInfo{};
}

void DeleteStorage(FrameInfo* record) { delete[] reinterpret_cast<unsigned char*>(record); }

}  // namespace

FrameQueue::FrameQueue() {
    standIn = reinterpret_cast<FrameRecord*>(NewStorage(true));
    if (!standIn) return;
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
    while (!freeRecords.Empty()) DeleteStorage(freeRecords.PopFront());
    while (!readyFrames.Empty()) DeleteStorage(readyFrames.PopFront());
    scratchRecord = nullptr;
    if (standIn) DeleteStorage(&standIn->info);
}

bool FrameQueue::TrackOrigins() {
    if (tracking) return true;
    // Replacing a record the parser or the host holds would leave it
    // dangling.
    if (scratchRecord || freeRecords.Size() != recordCount) return false;
    // Each is replaced in turn, so that a failure leaves a pool of records
    // that serve as bare ones (those replaced are merely larger).
    for (size_t i = freeRecords.Size(); i > 0; --i) {
        FrameInfo* tracked = NewStorage(true);
        if (!tracked) return false;
        DeleteStorage(freeRecords.PopFront());
        freeRecords.PushBack(tracked);
    }
    tracking = true;
    return true;
}

FrameInfo* FrameQueue::NewRecord() {
    // Room in both FIFOs first, so that no later move can fail.
    if (!readyFrames.Reserve(recordCount + 1) || !freeRecords.Reserve(recordCount + 1))
        return nullptr;
    FrameInfo* record = NewStorage(tracking);
    if (!record) return nullptr;
    ++recordCount;
    return record;
}

FrameInfo* FrameQueue::AcquireNewRecord() {
    FrameInfo* record = NewRecord();
    return record ? record : &standIn->info;
}

void FrameQueue::FlushReady() {
    while (!readyFrames.Empty()) {
        scratchRecord = readyFrames.PopFront();
        freeRecords.PushBack(scratchRecord);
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
