#include "packet_bytes.h"

#include <atomic>
#include <functional>

namespace zrsp::recording {

std::shared_ptr<uint8_t[]> ChunkPool::Take(size_t size) {
    for (Slot& slot : slots_) {
        // Only the pool holds it: no packet can take a share any more, and
        // the fence orders the last holder's reads before our writes.
        if (slot.buffer.use_count() != 1) continue;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.capacity < size) {
            slot.buffer.reset(new uint8_t[size]);
            slot.capacity = size;
        }
        return slot.buffer;
    }
    std::shared_ptr<uint8_t[]> buffer(new uint8_t[size]);
    if (slots_.size() < kSlots) slots_.push_back(Slot{buffer, size});
    return buffer;
}

void PacketBytes::SetChunk(std::shared_ptr<const uint8_t> chunk, size_t size) {
    chunk_ = std::move(chunk);
    size_ = chunk_ ? size : 0;
}

void PacketBytes::Keep(Packet* packet, std::vector<uint8_t> built) const {
    if (!built.empty()) {
        auto owned = std::make_shared<std::vector<uint8_t>>(std::move(built));
        packet->data = owned->data();
        packet->size = std::min(packet->size, owned->size());
        packet->owner = std::shared_ptr<const uint8_t>(owned, owned->data());
        return;
    }
    if (packet->size == 0 || !packet->data) {
        packet->owner.reset();
        return;
    }
    // Compared as addresses: the bytes may lie in any buffer.
    const std::less_equal<const uint8_t*> notAfter;
    const uint8_t* begin = chunk_.get();
    if (begin && notAfter(begin, packet->data) &&
        notAfter(packet->data + packet->size, begin + size_)) {
        packet->owner = std::shared_ptr<const uint8_t>(chunk_, packet->data);
        return;
    }
    auto copy = std::make_shared<std::vector<uint8_t>>(packet->data, packet->data + packet->size);
    packet->data = copy->data();
    packet->owner = std::shared_ptr<const uint8_t>(copy, copy->data());
}

}  // namespace zrsp::recording
