// Formats 4 and 6: blocks introduced by 00 00 01 xx start codes, each with a
// 4- or 12-byte header that states the payload length.
#pragma once

#include "core/parser_base.h"
#include "core/start_codes.h"

namespace zrsp {

class StartCodeFrameParser : public ParserBase {
public:
    explicit StartCodeFrameParser(uint8_t* workBuffer) : ParserBase(workBuffer) {
        DeclareStartCodes({kKeyFrameEnc2Code, kKeyFrameEnc1Code, kOtherFrameEnc2Code,
                           kOtherFrameEnc1Code, kAudioCode, kAuxiliaryCode});
    }

    bool IsStartCode(uint32_t code) override;
    bool ParseHeader() override;
    bool VerifyNext() override;

private:
    // Fills the common fields and moves past a header of `headerLength`.
    void BeginFrame(FrameInfo* record, uint32_t headerLength, uint32_t payloadLength);
};

}  // namespace zrsp
