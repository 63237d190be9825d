#include "zrsp/input_end.h"

#include <algorithm>
#include <cstring>

#include "api/format_detection.h"
#include "core/byte_order.h"
#include "core/start_codes.h"

namespace zrsp::recording {

Format DetectFormat(const uint8_t* data, size_t size) {
    // Detection reads the first 4 KiB at most; the count only has to fit 32 bits.
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, 1u << 20));
    return static_cast<Format>(zrsp::DetectFormatId(data, length));
}

namespace {
constexpr size_t kHeaderLength = 12;
constexpr size_t kBlockPayload = 1024;
// Fills made-up payload; 0xFF never begins a start code.
constexpr uint8_t kFiller = 0xFF;
const uint8_t kVop[] = {0x00, 0x00, 0x01, 0xB6};

void AppendCode(std::vector<uint8_t>* out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(code >> shift));
}

// A VOP start code and filler: ends the frame in progress and begins one
// that nothing ever ends.
void AppendClosingPayload(std::vector<uint8_t>* out, size_t length) {
    out->insert(out->end(), kVop, kVop + 4);
    out->insert(out->end(), length - 4, kFiller);
}
}  // namespace

// A host of the C interface cannot ask the library to finish its input, so
// this follows format 5's blocks as they pass (where the input stands in a
// block, and the last video block's header) to write what completes them.
// FrameStream::Finish does the same inside the library for its own callers.
struct InputEnd::Impl {
    explicit Impl(Format f) : format(f) {}
    void Observe(const uint8_t* data, size_t size);

    Format format;
    enum class State { kScan, kHeader, kPayload };
    State state = State::kScan;
    uint32_t code = 0xFFFFFFFFu;
    bool inVideoBlock = false;
    uint8_t header[kHeaderLength] = {};
    size_t headerFilled = 0;
    size_t payloadLeft = 0;
    bool haveVideoHeader = false;
    uint8_t lastVideoHeader[kHeaderLength] = {};
};

void InputEnd::Impl::Observe(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size) {
        switch (state) {
        case State::kScan:
            code = code << 8 | data[i++];
            if (code == kTimedVideoBlockCode || code == kAudioCode) {
                inVideoBlock = code == kTimedVideoBlockCode;
                state = State::kHeader;
                headerFilled = 0;
            }
            break;
        case State::kHeader: {
            const size_t take = std::min(kHeaderLength - headerFilled, size - i);
            std::memcpy(header + headerFilled, data + i, take);
            headerFilled += take;
            i += take;
            if (headerFilled == kHeaderLength) {
                if (inVideoBlock) {
                    std::memcpy(lastVideoHeader, header, kHeaderLength);
                    haveVideoHeader = true;
                    payloadLeft = kBlockPayload;
                } else {
                    payloadLeft = ReadLe16(header + 2);
                }
                state = payloadLeft > 0 ? State::kPayload : State::kScan;
                code = 0xFFFFFFFFu;
            }
            break;
        }
        case State::kPayload: {
            const size_t take = std::min(payloadLeft, size - i);
            payloadLeft -= take;
            i += take;
            if (payloadLeft == 0) state = State::kScan;
            break;
        }
        }
    }
}

InputEnd::InputEnd(Format format) : impl_(std::make_unique<Impl>(format)) {}
InputEnd::~InputEnd() = default;

void InputEnd::Observe(const uint8_t* data, size_t size) {
    if (impl_->format == Format::kTimedBlocks && size > 0) impl_->Observe(data, size);
}

InputEnd::Closing InputEnd::ClosingBytes() const {
    Closing closing;
    std::vector<uint8_t>& out = closing.bytes;
    if (impl_->format == Format::kElementary) {
        // A start code completed by the last byte of a call waits for the
        // next call, so one byte follows it.
        out = {0x00, 0x00, 0x01, 0xB6, 0xFF};
        return closing;
    }
    if (impl_->format != Format::kTimedBlocks) return closing;
    const Impl& s = *impl_;
    uint32_t nextSequence = 1;
    uint8_t header[kHeaderLength] = {};
    if (s.haveVideoHeader) {
        std::memcpy(header, s.lastVideoHeader, kHeaderLength);
        // The numbers wrap: all bits set is followed by 0.
        nextSequence = ReadLe32(s.lastVideoHeader + 8) + 1u;
    }
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(nextSequence >> (8 * i));

    if (s.state == Impl::State::kHeader && s.inVideoBlock) {
        // The block's payload is missing entirely: the header is completed
        // as the closing block's own.
        out.insert(out.end(), header + s.headerFilled, header + kHeaderLength);
        AppendClosingPayload(&out, kBlockPayload);
        return closing;
    }
    if (s.state == Impl::State::kHeader) {
        uint8_t audio[kHeaderLength] = {};
        std::memcpy(audio, s.header, s.headerFilled);
        uint32_t length = ReadLe16(audio + 2);
        if (s.headerFilled <= 2) length = 1, audio[2] = 1, audio[3] = 0;
        if (length == 0) length = 256, audio[3] = 1;  // a length of 0 would flush the video
        out.insert(out.end(), audio + s.headerFilled, audio + kHeaderLength);
        out.insert(out.end(), length, 0);
        closing.completesTruncatedAudio = true;
    } else if (s.state == Impl::State::kPayload && s.inVideoBlock) {
        if (s.payloadLeft > 4) {
            // The block's own remainder ends the last frame where the input
            // ends. The library acts on a start code once a byte follows it,
            // so a remainder of exactly four bytes cannot do it.
            AppendClosingPayload(&out, s.payloadLeft);
            return closing;
        }
        // Too short for a start code and a byte: zero stuffing, which
        // decoders skip, and the closing block ends the frame.
        out.insert(out.end(), s.payloadLeft, 0);
    } else if (s.state == Impl::State::kPayload) {
        out.insert(out.end(), s.payloadLeft, 0);
        closing.completesTruncatedAudio = true;
    }
    if (!s.haveVideoHeader) return closing;
    AppendCode(&out, kTimedVideoBlockCode);
    out.insert(out.end(), header, header + kHeaderLength);
    AppendClosingPayload(&out, kBlockPayload);
    return closing;
}

}  // namespace zrsp::recording
