#include "end_of_input.h"

#include <algorithm>
#include <cstring>

namespace zrsp_tool {

namespace {
constexpr uint32_t kVideoBlock = 0x1F2;
constexpr uint32_t kAudio = 0x1F0;
constexpr uint8_t kVopCode[] = {0x00, 0x00, 0x01, 0xB6};
// Fills synthetic payload; 0xFF never starts a start code.
constexpr uint8_t kFiller = 0xFF;

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendCode(std::vector<uint8_t>* out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(code >> shift));
}

// A VOP start code and filler: cuts the frame in progress and opens one
// that nothing ever closes.
void AppendClosingPayload(std::vector<uint8_t>* out, size_t length) {
    out->insert(out->end(), kVopCode, kVopCode + 4);
    out->insert(out->end(), length - 4, kFiller);
}
}  // namespace

void EndOfInput::Observe(const uint8_t* data, size_t size) {
    if (format_ != kFormatTimedBlocks) return;
    size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::kScan:
            code_ = code_ << 8 | data[i++];
            if (code_ == kVideoBlock || code_ == kAudio) {
                inVideoBlock_ = code_ == kVideoBlock;
                state_ = State::kHeader;
                headerFilled_ = 0;
            }
            break;
        case State::kHeader: {
            const size_t take = std::min(kHeaderLength - headerFilled_, size - i);
            std::memcpy(header_ + headerFilled_, data + i, take);
            headerFilled_ += take;
            i += take;
            if (headerFilled_ == kHeaderLength) {
                if (inVideoBlock_) {
                    std::memcpy(lastVideoHeader_, header_, kHeaderLength);
                    haveVideoHeader_ = true;
                    payloadLeft_ = kBlockPayload;
                } else {
                    payloadLeft_ = static_cast<size_t>(header_[2]) | static_cast<size_t>(header_[3]) << 8;
                }
                state_ = payloadLeft_ > 0 ? State::kPayload : State::kScan;
                code_ = 0xFFFFFFFFu;
            }
            break;
        }
        case State::kPayload: {
            const size_t take = std::min(payloadLeft_, size - i);
            payloadLeft_ -= take;
            i += take;
            if (payloadLeft_ == 0) state_ = State::kScan;
            break;
        }
        }
    }
}

EndOfInput::Closing EndOfInput::ClosingBytes() const {
    Closing closing;
    if (format_ == kFormatElementary) {
        // A code completed by the last byte of a call waits for the next
        // call, so one byte follows it.
        AppendClosingPayload(&closing.bytes, 5);
        return closing;
    }
    if (format_ != kFormatTimedBlocks) return closing;

    std::vector<uint8_t>& out = closing.bytes;
    uint32_t nextSequence = 1;
    uint8_t header[kHeaderLength] = {};
    if (haveVideoHeader_) {
        std::memcpy(header, lastVideoHeader_, kHeaderLength);
        const uint32_t last = ReadLe32(lastVideoHeader_ + 8);
        // A number with every bit set has no successor the parser accepts;
        // a repeated number still continues the run.
        nextSequence = last == 0xFFFFFFFFu ? last : last + 1;
    }
    WriteLe32(header + 8, nextSequence);

    if (state_ == State::kHeader && inVideoBlock_) {
        // The block's payload is missing entirely: the header is completed
        // as the closing block's own.
        out.insert(out.end(), header + headerFilled_, header + kHeaderLength);
        AppendClosingPayload(&out, kBlockPayload);
        return closing;
    }
    if (state_ == State::kHeader) {
        uint8_t audio[kHeaderLength] = {};
        std::memcpy(audio, header_, headerFilled_);
        uint32_t length = static_cast<uint32_t>(audio[2]) | static_cast<uint32_t>(audio[3]) << 8;
        if (headerFilled_ <= 2) length = 1, audio[2] = 1, audio[3] = 0;
        if (length == 0) length = 256, audio[3] = 1;  // a length of 0 would flush the video in progress
        out.insert(out.end(), audio + headerFilled_, audio + kHeaderLength);
        out.insert(out.end(), length, 0);
        closing.completesTruncatedAudio = true;
    } else if (state_ == State::kPayload && inVideoBlock_) {
        if (payloadLeft_ >= 4) {
            // The block's own remainder cuts the last frame where the file ends.
            AppendClosingPayload(&out, payloadLeft_);
            return closing;
        }
        // Too short for a start code: zero stuffing, which decoders skip.
        out.insert(out.end(), payloadLeft_, 0);
    } else if (state_ == State::kPayload) {
        out.insert(out.end(), payloadLeft_, 0);
        closing.completesTruncatedAudio = true;
    }
    if (!haveVideoHeader_) return closing;
    AppendCode(&out, kVideoBlock);
    out.insert(out.end(), header, header + kHeaderLength);
    AppendClosingPayload(&out, kBlockPayload);
    return closing;
}

}  // namespace zrsp_tool
