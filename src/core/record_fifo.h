// A first-in first-out ring of record pointers. Growth happens only through
// Reserve, which never throws: the frame queue reserves room for every record
// before it creates one, so pushing never needs to allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "ZrStreamParser.h"

namespace zrsp {

class RecordFifo {
public:
    RecordFifo() = default;
    RecordFifo(const RecordFifo&) = delete;
    RecordFifo& operator=(const RecordFifo&) = delete;
    ~RecordFifo() { delete[] slots_; }

    bool Empty() const { return count_ == 0; }
    size_t Size() const { return count_; }
    size_t Capacity() const { return capacity_; }

    // Makes room for `wanted` pointers; false (and nothing changed) when the
    // memory cannot be had.
    bool Reserve(size_t wanted) {
        if (wanted <= capacity_) return true;
        size_t capacity = capacity_ ? capacity_ : 128;
        while (capacity < wanted) capacity *= 2;
        FrameInfo** slots = new (std::nothrow) FrameInfo*[capacity];
        if (!slots) return false;
        for (size_t i = 0; i < count_; ++i) slots[i] = At(i);
        delete[] slots_;
        slots_ = slots;
        capacity_ = capacity;
        head_ = 0;
        return true;
    }

    // Callers guarantee room (see Reserve).
    void PushBack(FrameInfo* record) {
        slots_[(head_ + count_) & (capacity_ - 1)] = record;
        ++count_;
    }

    FrameInfo* PopFront() {
        FrameInfo* record = slots_[head_];
        head_ = (head_ + 1) & (capacity_ - 1);
        --count_;
        return record;
    }

    // i-th pointer from the front.
    FrameInfo* At(size_t i) const { return slots_[(head_ + i) & (capacity_ - 1)]; }

private:
    FrameInfo** slots_ = nullptr;
    size_t capacity_ = 0;  // zero or a power of two
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace zrsp
