/*
 * Queues packets per media type under one shared byte total.
 */
#include "packet_hold.h"

namespace zrsp_gst {

void PacketHold::Add(const rec::Packet& packet) {
    Queue(packet.type).push_back(packet);
    bytes_ += packet.size;
}

void PacketHold::Pop(rec::MediaType type) {
    std::deque<rec::Packet>& queue = Queue(type);
    // Needs a non-empty queue; the size is read before pop_front destroys the packet.
    bytes_ -= queue.front().size;
    queue.pop_front();
}

void PacketHold::Clear() {
    for (std::deque<rec::Packet>& queue : queues_) queue.clear();
    bytes_ = 0;
}

}  // namespace zrsp_gst
