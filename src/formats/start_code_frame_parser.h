// Formats 4 and 6: blocks introduced by 00 00 01 xx start codes, each with a
// 4- or 12-byte header that states the payload length.
#pragma once

#include "core/framed_engine.h"

namespace zrsp {

class StartCodeFrameParser final : public FramedEngine {
public:
    explicit StartCodeFrameParser(uint8_t* workBuffer);

    HeaderRead ReadHeader(uint32_t code, const uint8_t* header, uint32_t available,
                          FrameInfo* record) const override;
};

}  // namespace zrsp
