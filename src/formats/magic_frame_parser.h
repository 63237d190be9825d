// Format 3: video frames introduced by the magic "ZRPT" and a 4-byte payload
// length, audio frames by 00 00 01 F0 and a 4-byte audio header. Whether a
// video frame is a key frame, and its picture size, frame rate and time code,
// come from the MPEG-4 headers at the start of its payload.
#pragma once

#include "core/parser_base.h"

namespace zrsp {

class MagicFrameParser : public ParserBase {
public:
    // "ZRPT" read as a start code, first byte most significant.
    static constexpr uint32_t kMagic = 0x5A525054;
    static constexpr uint32_t kAudio = 0x1F0;

    explicit MagicFrameParser(uint8_t* workBuffer) : ParserBase(workBuffer) {
        DeclareStartCodes({kMagic, kAudio});
    }

    bool IsStartCode(const uint32_t& code) override;
    bool ParseHeader() override;
    bool VerifyNext() override;

private:
    // Takes key-frame flag, picture size, frame rate and time code from the
    // MPEG-4 headers of the complete video payload of `currentFrame`.
    void InspectVideoPayload();
};

}  // namespace zrsp
