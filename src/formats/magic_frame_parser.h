// Format 3: video frames introduced by a four-letter magic and a 4-byte payload
// length, audio frames by 00 00 01 F0 and a 4-byte audio header. Whether a
// video frame is a key frame, and its picture size, frame rate and time code,
// come from the MPEG-4 headers at the start of its payload.
#pragma once

#include "core/parser_base.h"
#include "core/start_codes.h"

namespace zrsp {

class MagicFrameParser : public ParserBase {
public:
    explicit MagicFrameParser(uint8_t* workBuffer) : ParserBase(workBuffer) {
        DeclareStartCodes({kMagicCode, kAudioCode});
    }

    bool IsStartCode(uint32_t code) override;
    bool ParseHeader() override;
    bool VerifyNext() override;

private:
    // Takes key-frame flag, picture size, frame rate and time code from the
    // MPEG-4 headers of the complete video payload of `currentFrame`.
    void InspectVideoPayload();
};

}  // namespace zrsp
