#include "timed_block_follower.h"

#include <algorithm>
#include <cstring>

namespace zrsp::recording {

namespace {
constexpr uint32_t kVideoBlock = 0x1F2;
constexpr uint32_t kAudio = 0x1F0;
constexpr uint8_t kVopCode[] = {0x00, 0x00, 0x01, 0xB6};
// Fills synthetic payload; 0xFF never starts a start code.
constexpr uint8_t kFiller = 0xFF;
constexpr size_t kAudioLimit = 4096;  // waiting audio frames kept for matching

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendCode(std::vector<uint8_t>* out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(code >> shift));
}

// A VOP start code and filler: cuts the frame in progress and opens one
// that nothing ever closes.
void AppendClosingPayload(std::vector<uint8_t>* out, size_t length) {
    out->insert(out->end(), kVopCode, kVopCode + 4);
    out->insert(out->end(), length - 4, kFiller);
}
}  // namespace

void TimedBlockFollower::HeaderComplete(uint64_t offset) {
    if (!inVideoBlock_) {
        AudioPlace audio;
        audio.offset = blockOffset_;
        audio.length = static_cast<uint32_t>(header_[2]) | static_cast<uint32_t>(header_[3]) << 8;
        audio.afterVideo = haveVideoHeader_;
        audio.utcSeconds = ReadLe32(lastVideoHeader_ + 4);
        audio_.push_back(audio);
        if (audio_.size() > kAudioLimit) audio_.pop_front();
        fillingAudio_ = audio.length > 0;
        payloadLeft_ = audio.length;
        return;
    }
    std::memcpy(lastVideoHeader_, header_, kHeaderLength);
    haveVideoHeader_ = true;
    payloadLeft_ = kBlockPayload;
    // The library's run rules: the same number or the next one (all bits set
    // followed by 0 included) continues the run; any other starts the next
    // run with this block, and the frame in progress is lost.
    const uint32_t sequence = ReadLe32(header_ + 8);
    if (jump_) {
        const Jump jump = *jump_;
        jump_.reset();
        const uint32_t fromBefore = sequence - jump.before;
        if (fromBefore > 0 && fromBefore < jump.after - jump.before) {
            // On from before the jump: the jumping block stood for one number.
            if (fromBefore > 2u) gaps_.push_back({blockOffset_, fromBefore - 2u});
        } else {
            gaps_.push_back({jump.offset, jump.after - jump.before - 1u});
        }
    }
    const uint32_t ahead = sequence - lastSequence_;
    const bool continues = inRun_ && ahead <= 1u;
    // Ahead by less than half the numbers is a skip; more is a step back.
    if (inRun_ && !continues && ahead < 0x80000000u)
        jump_ = Jump{blockOffset_, lastSequence_, sequence};
    const bool startsRun = !continues;
    inRun_ = true;
    lastSequence_ = sequence;
    if (startsRun) cuts_->StartRun();
    place_.position = payloadPosition_;
    place_.payloadOffset = offset;
    place_.blockOffset = blockOffset_;
    place_.utcSeconds = ReadLe32(header_ + 4);
    place_.sequence = sequence;
    feeding_ = true;
}

void TimedBlockFollower::Observe(const uint8_t* data, size_t size, uint64_t offset) {
    size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::kScan:
            code_ = code_ << 8 | data[i++];
            if (code_ == kVideoBlock || code_ == kAudio) {
                inVideoBlock_ = code_ == kVideoBlock;
                blockOffset_ = offset + i - 4;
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
                feeding_ = false;
                HeaderComplete(offset + i);
                state_ = payloadLeft_ > 0 ? State::kPayload : State::kScan;
                code_ = 0xFFFFFFFFu;
            }
            break;
        }
        case State::kPayload: {
            const size_t take = std::min(payloadLeft_, size - i);
            if (feeding_) {
                cuts_->Scan(data + i, take, offset + i, &place_);
                payloadPosition_ += take;
            } else if (fillingAudio_) {
                AudioPlace& a = audio_.back();
                const size_t n =
                    std::min<size_t>(AudioPlace::kFingerprint - a.fingerprintLength, take);
                std::memcpy(a.fingerprint + a.fingerprintLength, data + i, n);
                a.fingerprintLength = static_cast<uint8_t>(a.fingerprintLength + n);
                if (a.fingerprintLength == AudioPlace::kFingerprint) fillingAudio_ = false;
            }
            payloadLeft_ -= take;
            i += take;
            if (payloadLeft_ == 0) {
                state_ = State::kScan;
                feeding_ = false;
                fillingAudio_ = false;
            }
            break;
        }
        }
    }
}

std::vector<BlockGap> TimedBlockFollower::TakeGaps(bool atEnd) {
    if (atEnd && jump_) {
        gaps_.push_back({jump_->offset, jump_->after - jump_->before - 1u});
        jump_.reset();
    }
    std::vector<BlockGap> out;
    out.swap(gaps_);
    return out;
}

bool TimedBlockFollower::MatchAudio(uint32_t length, const uint8_t* payload, AudioPlace* place,
                                    uint64_t* skipped, uint64_t* skippedBytes,
                                    std::optional<uint64_t>* skippedOffset) {
    const size_t look = std::min<size_t>(audio_.size(), CutTracker::kLookAhead);
    for (size_t k = 0; k < look; ++k) {
        const AudioPlace& a = audio_[k];
        if (a.length != length) continue;
        const size_t n = std::min<size_t>(a.fingerprintLength, length);
        if (std::memcmp(a.fingerprint, payload, n) != 0) continue;
        *place = a;
        *skipped = k;
        if (skippedBytes) {
            *skippedBytes = 0;
            for (size_t j = 0; j < k; ++j) *skippedBytes += audio_[j].length;
        }
        if (skippedOffset)
            *skippedOffset = k > 0 ? std::optional<uint64_t>(audio_[0].offset) : std::nullopt;
        if (k + 1 == audio_.size()) fillingAudio_ = false;
        audio_.erase(audio_.begin(), audio_.begin() + static_cast<long>(k + 1));
        return true;
    }
    return false;
}

TimedBlockFollower::Closing TimedBlockFollower::ClosingBytes() const {
    Closing closing;
    std::vector<uint8_t>& out = closing.bytes;
    uint32_t nextSequence = 1;
    uint8_t header[kHeaderLength] = {};
    if (haveVideoHeader_) {
        std::memcpy(header, lastVideoHeader_, kHeaderLength);
        // The numbers wrap: all bits set is followed by 0.
        nextSequence = ReadLe32(lastVideoHeader_ + 8) + 1u;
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
        if (length == 0)
            length = 256, audio[3] = 1;  // a length of 0 would flush the video in progress
        out.insert(out.end(), audio + headerFilled_, audio + kHeaderLength);
        out.insert(out.end(), length, 0);
        closing.completesTruncatedAudio = true;
    } else if (state_ == State::kPayload && inVideoBlock_) {
        closing.cutsVideo = true;
        if (payloadLeft_ > 4) {
            // The block's own remainder cuts the last frame where the input
            // ends. The library acts on a start code once a byte follows it,
            // so a remainder of exactly four bytes cannot do it.
            AppendClosingPayload(&out, payloadLeft_);
            return closing;
        }
        // Too short for a start code and a byte: zero stuffing, which
        // decoders skip, and the closing block cuts.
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

}  // namespace zrsp::recording
