// Packets held back so that the two pads stay interleaved in time.
//
// The library closes a frame only when the next one begins: where one
// stream goes on alone (audio past the end of the video, as in the bundled
// samples), the other stream's last frame comes out only at the end of the
// recording. A muxer, which takes its inputs in time order, would wait for
// that frame while the queues in front of it fill: a deadlock. So a packet
// that is further ahead of the other pad than a short lead waits here until
// the other pad catches up, ends, or (push mode, where the end is not known)
// until it has waited too long.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <deque>

#include "zrsp/recording_types.h"

namespace zrsp_gst {

namespace rec = zrsp::recording;

class PacketHold {
public:
    // How far a pad may run ahead of the other before its packets wait.
    static constexpr GstClockTime kLead = 500 * GST_MSECOND;
    // Push mode: a packet waits at most this far past the other pad.
    static constexpr GstClockTime kMostWaitPush = 10 * GST_SECOND;
    // Bytes held at most; beyond, packets go on whatever the other pad does.
    static constexpr size_t kMostBytes = 64 * 1024 * 1024;

    void Add(const rec::Packet& packet);
    bool Empty(rec::MediaType type) const { return Queue(type).empty(); }
    bool Empty() const { return Empty(rec::MediaType::kVideo) && Empty(rec::MediaType::kAudio); }
    const rec::Packet& Front(rec::MediaType type) const { return Queue(type).front(); }
    void Pop(rec::MediaType type);
    size_t bytes() const { return bytes_; }
    void Clear();

private:
    // The packets keep their bytes: nothing is copied.
    std::deque<rec::Packet>& Queue(rec::MediaType type) {
        return queues_[type == rec::MediaType::kVideo ? 0 : 1];
    }
    const std::deque<rec::Packet>& Queue(rec::MediaType type) const {
        return queues_[type == rec::MediaType::kVideo ? 0 : 1];
    }

    std::deque<rec::Packet> queues_[2];
    size_t bytes_ = 0;
};

}  // namespace zrsp_gst
