#include "packet_hold.h"

namespace zrsp_gst {

void PacketHold::Add(const rec::Packet& packet) {
    std::deque<Held>& queue = Queue(packet.type);
    queue.emplace_back();
    Held& held = queue.back();
    held.bytes.assign(packet.data, packet.data + packet.size);
    held.packet = packet;
    held.packet.data = held.bytes.data();
    bytes_ += packet.size;
}

void PacketHold::Pop(rec::MediaType type) {
    std::deque<Held>& queue = Queue(type);
    bytes_ -= queue.front().packet.size;
    queue.pop_front();
}

void PacketHold::Clear() {
    for (std::deque<Held>& queue : queues_) queue.clear();
    bytes_ = 0;
}

}  // namespace zrsp_gst
