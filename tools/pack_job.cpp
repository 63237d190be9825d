/*
 * Cuts a job's audio into blocks, hands them out by time and writes header pieces for the packers.
 * The AudioInterleaver constructor plans all blocks as offsets into the track's bytes; Due then
 * moves one cursor forward over that plan, so a block is handed out once. The interleaver keeps a
 * reference to the job, which has to outlive it.
 */
#include "pack_job.h"

#include <cstdio>

#include "exit_status.h"

namespace zrsp_tool {

namespace {
constexpr size_t kAudioHeaderLength = 4;

// The bytes of a format 1 audio block of `size` payload bytes, from its
// start code on, hold 00 00 01 only at their start.
size_t FirstFalseStartCode(const AudioTrack& audio, size_t offset, size_t size) {
    std::string block;
    AppendCode(&block, 0x1F0);
    block.push_back(static_cast<char>(audio.encoding));
    block.push_back(static_cast<char>(audio.rateCode));
    AppendLe16(&block, static_cast<uint32_t>(size));
    block.append(audio.bytes, offset, size);
    // Index 0 is the block's own start code, so the search begins at 1 and a result of 0 is free
    // to mean none found.
    for (size_t i = 1; i + 2 < block.size(); ++i)
        if (block[i] == 0 && block[i + 1] == 0 && block[i + 2] == 1) return i;
    return 0;
}
}  // namespace

AudioInterleaver::AudioInterleaver(const PackJob& job, bool avoidStartCodes) : job_(job) {
    if (!job.audio) return;
    const AudioTrack& audio = *job.audio;
    size_t offset = 0;
    while (offset < audio.bytes.size()) {
        size_t size = std::min(audio.blockSize, audio.bytes.size() - offset);
        // Shortening a block changes its length bytes, which can form a new pattern, so the result
        // is checked again.
        while (avoidStartCodes) {
            const size_t at = FirstFalseStartCode(audio, offset, size);
            if (at == 0) break;
            const size_t payloadIndexOfOne = at + 2 - (4 + kAudioHeaderLength);
            // The payload begins at index 8, so a pattern at 18 has its 01 at payload byte 12: the
            // block keeps 12 bytes and the next one opens with 01. When the pattern ends inside
            // the header the subtraction has wrapped, and the first test keeps that value from
            // being used.
            if (at + 2 >= 4 + kAudioHeaderLength && payloadIndexOfOne > 0)
                size = payloadIndexOfOne;  // end the block between 00 00 and 01
            else
                --size;  // the length bytes themselves make the pattern
            if (size == 0)
                throw ToolError(kExitBadStream,
                                "audio with this encoding and rate code cannot be carried in format 1 "
                                "without looking like a start code");
        }
        blocks_.push_back({offset, size});
        offset += size;
    }
}

// Needs a block left to hand out, which Due checks first. At 8000 samples of 2 bytes, offset 640
// gives 0.04 s.
double AudioInterleaver::NextTime() const {
    const AudioTrack& audio = *job_.audio;
    return static_cast<double>(blocks_[next_].offset) / (audio.sampleRate * audio.bytesPerSample);
}

std::vector<AudioBlock> AudioInterleaver::Due(double time) {
    std::vector<AudioBlock> due;
    while (!Done() && NextTime() <= time) due.push_back(blocks_[next_++]);
    return due;
}

uint32_t HeaderUnits(uint32_t pixels, uint32_t unit, uint32_t max, const char* what, const char* format) {
    // Rounds down: with unit 8 and max 255, 2047 pixels give 255, but 2048 give 256 and so 0.
    const uint32_t units = pixels / unit;
    if (units <= max) return units;
    std::fprintf(stderr, "zrsp: warning: picture %s %u does not fit the header of %s; it states 0\n", what,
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
        AppendLe16(&header, static_cast<uint32_t>(block.size));
        // Taken before the header is written, so the 4 added are the start code's own bytes.
        lastCodeEnd = out->BytesWritten() + 4;
        out->Write(header);
        out->Write(job.audio->bytes.data() + block.offset, block.size);
    }
    return lastCodeEnd;
}

void AppendCode(std::string* out, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(code >> shift));
}

void AppendLe16(std::string* out, uint32_t value) {
    out->push_back(static_cast<char>(value));
    out->push_back(static_cast<char>(value >> 8));
}

void AppendLe32(std::string* out, uint32_t value) {
    AppendLe16(out, value & 0xFFFF);
    AppendLe16(out, value >> 16);
}

}  // namespace zrsp_tool
