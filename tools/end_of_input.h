// What a host pushes at the end of a recording so that the library hands
// out the last frame. Formats 1 and 5 cut a frame only when the next start
// code arrives: format 1 gets a VOP start code after the last byte, format 5
// a closing video block that continues the block numbering and begins with a
// VOP start code. The synthetic frame that this begins stays open and is
// never handed out. The framed formats need nothing.
//
// For format 5 the block structure is followed as the bytes pass, to know
// the last block's header and whether the input ended inside a block; a
// block cut short is completed first (see ClosingBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_format.h"

namespace zrsp_tool {

class EndOfInput {
public:
    explicit EndOfInput(FormatId format) : format_(format) {}

    void Observe(const uint8_t* data, size_t size);

    struct Closing {
        std::vector<uint8_t> bytes;
        // The bytes complete an audio frame cut short by the end of the
        // input; that frame carries bytes the file does not hold and is not
        // to be reported.
        bool completesTruncatedAudio = false;
    };
    Closing ClosingBytes() const;

private:
    enum class State { kScan, kHeader, kPayload };
    static constexpr size_t kHeaderLength = 12;
    static constexpr size_t kBlockPayload = 1024;

    FormatId format_;
    State state_ = State::kScan;
    uint32_t code_ = 0xFFFFFFFFu;
    bool inVideoBlock_ = false;
    uint8_t header_[kHeaderLength] = {};
    size_t headerFilled_ = 0;
    size_t payloadLeft_ = 0;
    bool haveVideoHeader_ = false;
    uint8_t lastVideoHeader_[kHeaderLength] = {};
};

}  // namespace zrsp_tool
