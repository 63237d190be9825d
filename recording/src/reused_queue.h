// A first-in, first-out queue over one vector whose storage is kept from
// one use to the next. The layer's queues hand out a few items at a time
// and are emptied between pushes of input; a std::deque of items this size
// (a frame's record, a packet) allocates a node for nearly every item, so
// reading a recording would allocate for every frame.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zrsp::recording {

template <class T>
class ReusedQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }

    void push_back(const T& item) {
        Compact();
        items_.push_back(item);
    }
    void push_back(T&& item) {
        Compact();
        items_.push_back(std::move(item));
    }
    // A new last item, made in place.
    T& emplace_back() {
        Compact();
        return items_.emplace_back();
    }

    // Moves the first item out. What it held (a share of a packet's bytes)
    // goes with it: the slot left behind keeps nothing alive.
    void TakeFront(T* into) {
        *into = std::move(items_[head_]);
        if (++head_ < items_.size()) return;
        items_.clear();
        head_ = 0;
    }

    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    void Compact() {
        // Taken items are let go only once they are the larger part, so
        // that a queue never emptied stays within twice what it holds.
        if (head_ == 0 || head_ < items_.size() - head_) return;
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }

    std::vector<T> items_;
    size_t head_ = 0;
};

}  // namespace zrsp::recording
