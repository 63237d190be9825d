#include "packers.h"

#include <algorithm>
#include <cmath>

namespace zrsp_tool {

namespace {
constexpr uint32_t kVideoBlock = 0x1F2;
constexpr uint32_t kAudio = 0x1F0;
constexpr size_t kBlockPayload = 1024;
constexpr uint32_t kMaxWidth16 = 0x3F;
constexpr uint32_t kMaxHeight16 = 0x7F;

uint32_t Timestamp(const PackJob& job, double seconds) {
    return static_cast<uint32_t>(job.startTime + static_cast<int64_t>(std::floor(seconds)));
}

void WriteAudio(const PackJob& job, const std::vector<AudioBlock>& blocks, OutputFile* out) {
    for (const AudioBlock& block : blocks) {
        const AudioTrack& audio = *job.audio;
        const double time = static_cast<double>(block.offset) / (audio.sampleRate * audio.bytesPerSample);
        std::string header;
        AppendCode(&header, kAudio);
        header.push_back(static_cast<char>(audio.encoding));
        header.push_back(static_cast<char>(audio.rateCode));
        AppendLe16(&header, static_cast<uint32_t>(block.size));
        AppendLe32(&header, Timestamp(job, time));
        AppendLe32(&header, 0);
        out->Write(header);
        out->Write(audio.bytes.data() + block.offset, block.size);
    }
}
}  // namespace

void PackTimedBlocks(const PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, false);
    const uint32_t width16 = HeaderUnits(job.Width(), 16, kMaxWidth16, "width", "format 5");
    const uint32_t height16 = HeaderUnits(job.Height(), 16, kMaxHeight16, "height", "format 5");
    const uint32_t picture = width16 << 3 | height16 << 9;

    // Every block carries exactly 1024 bytes. The stream is padded with
    // zeros at its front: bytes before the first start code belong to no
    // frame, so the frames carry exactly the stream's bytes, the last one
    // included, and zero bytes are harmless stuffing for a decoder. Asked
    // to, the padding goes behind the end instead, into the last frame, as
    // recorders fill their last block.
    const size_t fill = (kBlockPayload - job.es.size() % kBlockPayload) % kBlockPayload;
    const size_t padding = job.tailPadding ? 0 : fill;
    std::string payload(padding, '\0');
    payload += job.es;
    if (job.tailPadding) payload.append(fill, static_cast<char>(*job.tailPadding));

    // Frame offsets in the padded stream, to stamp a block with the time of
    // the frame its first byte belongs to.
    std::vector<size_t> starts;
    for (const EsFrame& frame : job.cut.frames) starts.push_back(frame.offset + padding);

    uint32_t sequence = job.firstBlock;  // wraps from all bits set to 0, as a recorder's counter
    for (size_t at = 0; at < payload.size(); at += kBlockPayload) {
        size_t frame = static_cast<size_t>(
            std::max<std::ptrdiff_t>(0, std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1));
        if (job.blockTime == PackJob::BlockTime::kFirstFrameStart) {
            const auto next = std::lower_bound(starts.begin(), starts.end(), at);
            if (next != starts.end() && *next < at + kBlockPayload) frame = static_cast<size_t>(next - starts.begin());
        }
        const double time = job.FrameTime(frame);
        // The first video block starts a run, which flushes whatever the
        // parser holds: audio goes behind it, never in front.
        if (at > 0) WriteAudio(job, audio.Due(time), out);
        std::string header;
        AppendCode(&header, kVideoBlock);
        header.push_back(0);
        header.push_back(static_cast<char>((job.headerFrameRate & 0x1F) << 3));
        AppendLe16(&header, picture);
        AppendLe32(&header, Timestamp(job, time));
        AppendLe32(&header, sequence++);
        out->Write(header);
        out->Write(payload.data() + at, kBlockPayload);
    }
    WriteAudio(job, audio.Rest(), out);
}

}  // namespace zrsp_tool
