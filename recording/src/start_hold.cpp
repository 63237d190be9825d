/*
 * Collects outputs and tallies them as they arrive, so that ready() can tell from the totals alone
 * whether to stop waiting.
 */
#include "zrsp/start_hold.h"

namespace zrsp::recording {

void StartHold::Add(const Output& out, const std::vector<StreamInfo>& streams) {
    held_.push_back(out);
    if (held_.size() >= kMostOutputs) limitReached_ = true;
    if (out.type == OutputType::kStream) {
        const size_t index = static_cast<size_t>(out.stream);
        if (index < streams.size())
            (streams[index].type == MediaType::kVideo ? video_ : audio_) = true;
        return;
    }
    if (out.type != OutputType::kPacket) return;
    const Packet& p = out.packet;
    packet_ = true;
    if (p.type == MediaType::kVideo) ++videoPackets_;
    bytes_ += p.size;
    if (!firstUs_) firstUs_ = p.timeUs;
    // Strictly earlier, so among packets of equal time the first to arrive supplies the wall
    // clock.
    if (p.utcUs && (!earliestUs_ || p.timeUs < *earliestUs_)) {
        earliestUs_ = p.timeUs;
        earliestUtcUs_ = p.utcUs;
    }
    if (p.timeUs - *firstUs_ >= kMostSpanUs || bytes_ >= kMostBytes) limitReached_ = true;
}

bool StartHold::ready() const {
    if (limitReached_) return true;
    if (!packet_) return false;
    if (wanted_.allKnown) return true;
    // Without a video stream this stays false, and only a limit or allKnown ends the wait.
    return video_ && (audio_ || !wanted_.audio) && videoPackets_ >= wanted_.videoPackets;
}

}  // namespace zrsp::recording
