/*
 * Cuts the audio input into blocks timed by their byte offset, and builds header bytes that the
 * packers share. The interleaver keeps one block cut ahead: reading fills a buffer, cutting takes
 * a block off its front, and handing one out cuts its successor. Packers ask for the blocks due at
 * a video time, then drain the rest after the video ends.
 */
#include "pack/pack_job.h"

#include <algorithm>
#include <cstdio>

#include "cli/exit_status.h"

namespace zrsp_tool {

namespace {
constexpr size_t kAudioHeaderLength = 4;
constexpr size_t kReadSize = 1 << 16;

// The bytes of a format 1 audio block of `size` payload bytes, from its
// start code on, hold 00 00 01 only at their start.
size_t FirstFalseStartCode(const AudioTrack& audio, const std::string& samples, size_t size) {
    std::string block;
    AppendCode(&block, 0x1F0);
    block.push_back(static_cast<char>(audio.encoding));
    block.push_back(static_cast<char>(audio.rateCode));
    AppendLe16(&block, static_cast<uint32_t>(size));
    block.append(samples, 0, size);
    // Index 0 is the genuine start code, so the search begins at 1 and 0 is free to mean "none
    // found".
    for (size_t i = 1; i + 2 < block.size(); ++i)
        if (block[i] == 0 && block[i + 1] == 0 && block[i + 2] == 1) return i;
    return 0;
}
}  // namespace

AudioInterleaver::AudioInterleaver(PackJob& job, bool avoidStartCodes)
    : audio_(job.audio ? &*job.audio : nullptr), avoidStartCodes_(avoidStartCodes) {
    if (audio_) CutNext();
}

bool AudioInterleaver::Buffer(size_t size) {
    while (pending_.size() < size && !ended_) {
        const size_t have = pending_.size();
        pending_.resize(have + kReadSize);
        const size_t n =
            audio_->source->Read(reinterpret_cast<uint8_t*>(pending_.data() + have), kReadSize);
        pending_.resize(have + n);
        if (n == 0) ended_ = true;
    }
    return pending_.size() >= size;
}

void AudioInterleaver::CutNext() {
    Buffer(audio_->blockSize);
    if (pending_.empty()) {
        next_.reset();
        return;
    }
    size_t size = std::min(audio_->blockSize, pending_.size());
    // Tests again after each cut, since a new size also changes the length bytes in the header.
    while (avoidStartCodes_) {
        const size_t at = FirstFalseStartCode(*audio_, pending_, size);
        if (at == 0) break;
        // `at + 2` is the 01 byte and 8 bytes precede the payload: a match at 10 puts 01 at
        // payload index 4, so the size drops to 4. For a match within the header the subtraction
        // wraps, which the first test below catches.
        const size_t payloadIndexOfOne = at + 2 - (4 + kAudioHeaderLength);
        if (at + 2 >= 4 + kAudioHeaderLength && payloadIndexOfOne > 0)
            size = payloadIndexOfOne;  // end the block between 00 00 and 01
        else
            --size;  // the length bytes themselves make the pattern
        // With encoding 0 and rate code 0, even a size of 1 puts 00 00 01 in the header, and
        // nothing shorter is left.
        if (size == 0)
            throw ToolError(kExitBadStream,
                            "audio with this encoding and rate code cannot be carried in format 1 "
                            "without looking like a start code");
    }
    AudioBlock block;
    block.offset = pendingOffset_;
    block.bytes = pending_.substr(0, size);
    pending_.erase(0, size);
    pendingOffset_ += size;
    next_ = std::move(block);
}

double AudioInterleaver::NextTime() const {
    // At the default 16000 bytes a second, offset 1280 begins at 0.08 s. Needs a block in hand, so
    // check Done() first.
    return static_cast<double>(next_->offset) / (audio_->sampleRate * audio_->bytesPerSample);
}

std::vector<AudioBlock> AudioInterleaver::Due(double time) {
    std::vector<AudioBlock> due;
    while (!Done() && NextTime() <= time) {
        due.push_back(std::move(*next_));
        CutNext();
    }
    return due;
}

ToolError BlockClockOverrun(double end) {
    return ToolError(
        kExitUsage,
        "--start: the stream's " + std::to_string(static_cast<int64_t>(end)) +
            " s from it run past 2106-02-07T06:28:15, the last second of the blocks' clock");
}

uint32_t HeaderUnits(uint32_t pixels, uint32_t unit, uint32_t max, const char* what,
                     const char* format) {
    // Rounds down: 1080 pixels in units of 16 give 67. 2048 in units of 8 give 256, too large for
    // a limit of 255.
    const uint32_t units = pixels / unit;
    if (units <= max) return units;
    std::fprintf(stderr,
                 "zrsp: warning: picture %s %u does not fit the header of %s; it states 0\n", what,
                 pixels, format);
    return 0;
}

uint64_t WriteShortAudioBlocks(const PackJob& job, const std::vector<AudioBlock>& blocks,
                               OutputFile* out) {
    constexpr uint32_t kAudioCode = 0x1F0;
    uint64_t lastCodeEnd = 0;
    for (const AudioBlock& block : blocks) {
        std::string header;
        AppendCode(&header, kAudioCode);
        header.push_back(static_cast<char>(job.audio->encoding));
        header.push_back(static_cast<char>(job.audio->rateCode));
        AppendLe16(&header, static_cast<uint32_t>(block.bytes.size()));
        // Taken before the header is written, whose first 4 bytes are the start code.
        lastCodeEnd = out->BytesWritten() + 4;
        out->Write(header);
        out->Write(block.bytes);
    }
    return lastCodeEnd;
}

// Most significant byte first: 0x1F0 becomes 00 00 01 F0.
void AppendCode(std::string* out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(code >> shift));
}

// Least significant byte first, dropping bits above 16: 640 becomes 80 02.
void AppendLe16(std::string* out, uint32_t value) {
    out->push_back(static_cast<char>(value));
    out->push_back(static_cast<char>(value >> 8));
}

void AppendLe32(std::string* out, uint32_t value) {
    AppendLe16(out, value & 0xFFFF);
    AppendLe16(out, value >> 16);
}

}  // namespace zrsp_tool
