// Format 3: video frames introduced by a four-letter magic and a 4-byte
// payload length, audio frames by 00 00 01 F0 and a 4-byte audio header.
// Whether a video frame is a key frame, and its picture size, frame rate and
// time code, come from the MPEG-4 headers at the start of its payload.
#pragma once

#include "core/framed_engine.h"

namespace zrsp {

class MagicFrameParser final : public FramedEngine {
public:
    explicit MagicFrameParser(uint8_t* workBuffer);

    HeaderRead ReadHeader(uint32_t code, const uint8_t* header, uint32_t available,
                          FrameInfo* record) const override;
    // A video frame's key-frame flag, picture size, frame rate and time code,
    // from the MPEG-4 headers of its complete payload.
    void FinishFrame(FrameInfo* record) const override;
};

}  // namespace zrsp
