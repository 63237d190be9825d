// What the layer holds back of its outputs before handing them out, so that
// no front end has to: the headers that end a video packet but belong to
// the next key frame (TrailingHeadersAt) go in front of the next packet
// that shows a picture. Inside a container or a GStreamer buffer each
// packet is decoded alone, and a decoder that meets those headers behind a
// picture loses its place.
#pragma once

#include <cstdint>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp::recording {

class OutputHold {
public:
    // A packet on its way out, owning its bytes: a video packet gets the
    // headers carried from the one before in front (unless it is a
    // placeholder, which shows no picture) and gives up those that end it.
    // Audio passes unchanged. The packet's offset stays its frame's.
    void Pass(Packet* packet);
    // Headers waiting for the next video packet. At the end of a recording
    // they have no frame to go with. Read from a key frame on (a seek, a
    // skip), there is no frame before it to carry any: the key frame
    // begins with its own headers, as a container cut there has it.
    size_t carried() const { return carry_.size(); }

private:
    std::vector<uint8_t> carry_;
};

}  // namespace zrsp::recording
