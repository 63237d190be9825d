// Formats 4 and 6: blocks introduced by 00 00 01 xx start codes, each with a
// 4- or 12-byte header that states the payload length.
#pragma once

#include "core/parser_base.h"

namespace zrsp {

class StartCodeFrameParser : public ParserBase {
public:
    static constexpr uint32_t kVideoKeyEnc2 = 0x1FD;
    static constexpr uint32_t kVideoKeyEnc1 = 0x1FB;
    static constexpr uint32_t kVideoOtherEnc2 = 0x1FC;
    static constexpr uint32_t kVideoOtherEnc1 = 0x1FA;
    static constexpr uint32_t kAudio = 0x1F0;
    static constexpr uint32_t kAuxiliary = 0x1F1;

    explicit StartCodeFrameParser(uint8_t* workBuffer) : ParserBase(workBuffer) {
        DeclareStartCodes({kVideoKeyEnc2, kVideoKeyEnc1, kVideoOtherEnc2, kVideoOtherEnc1, kAudio,
                           kAuxiliary});
    }

    bool IsStartCode(const uint32_t& code) override;
    bool ParseHeader() override;
    bool VerifyNext() override;

private:
    // Fills the common fields and moves past a header of `headerLength`.
    void BeginFrame(FrameInfo* record, uint32_t headerLength, uint32_t payloadLength);
};

}  // namespace zrsp
