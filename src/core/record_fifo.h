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
    ~RecordFifo() { delete[] slots; }

    bool Empty() const { return count == 0; }
    size_t Size() const { return count; }
    size_t Capacity() const { return capacity; }

    // Makes room for `wanted` pointers; false (and nothing changed) when the
    // memory cannot be had.
    bool Reserve(size_t wanted) {
        if (wanted <= capacity) return true;
        size_t grown = capacity ? capacity : 128;
        while (grown < wanted) grown *= 2;
        FrameInfo** larger = new (std::nothrow) FrameInfo*[grown];
        if (!larger) return false;
        for (size_t i = 0; i < count; ++i) larger[i] = At(i);
        delete[] slots;
        slots = larger;
        capacity = grown;
        head = 0;
        return true;
    }

    // Callers guarantee room (see Reserve).
    void PushBack(FrameInfo* record) {
        slots[(head + count) & (capacity - 1)] = record;
        ++count;
    }

    FrameInfo* Front() const { return slots[head]; }
    FrameInfo* PopFront() {
        FrameInfo* record = slots[head];
        head = (head + 1) & (capacity - 1);
        --count;
        return record;
    }

    // i-th pointer from the front.
    FrameInfo* At(size_t i) const { return slots[(head + i) & (capacity - 1)]; }

private:
    FrameInfo** slots = nullptr;
    size_t capacity = 0;  // zero or a power of two
    size_t head = 0;
    size_t count = 0;
};

}  // namespace zrsp
