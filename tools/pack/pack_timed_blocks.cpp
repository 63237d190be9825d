#include "pack/packers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace zrsp_tool {

namespace {
constexpr uint32_t kVideoBlock = 0x1F2;
constexpr uint32_t kAudio = 0x1F0;
constexpr size_t kBlockPayload = 1024;
constexpr uint32_t kMaxWidth16 = 0x3F;
constexpr uint32_t kMaxHeight16 = 0x7F;

// Refuses a time past the clock's last second, which would be dated in 1970:
// the output is then left unfinished (a file is not created).
uint32_t Timestamp(const PackJob& job, double seconds) {
    const int64_t stamp = job.startTime + static_cast<int64_t>(std::floor(seconds));
    if (stamp > kLatestBlockSecond) throw BlockClockOverrun(seconds);
    return static_cast<uint32_t>(stamp);
}

void WriteAudio(const PackJob& job, const std::vector<AudioBlock>& blocks, OutputFile* out) {
    for (const AudioBlock& block : blocks) {
        const AudioTrack& audio = *job.audio;
        const double time =
            static_cast<double>(block.offset) / (audio.sampleRate * audio.bytesPerSample);
        std::string header;
        AppendCode(&header, kAudio);
        header.push_back(static_cast<char>(audio.encoding));
        header.push_back(static_cast<char>(audio.rateCode));
        AppendLe16(&header, static_cast<uint32_t>(block.bytes.size()));
        AppendLe32(&header, Timestamp(job, time));
        AppendLe32(&header, 0);
        out->Write(header);
        out->Write(block.bytes);
    }
}

// The padded stream, 1024 bytes at a time, with the frames that begin in
// it: read as the blocks are written.
class BlockPayloads {
public:
    BlockPayloads(VideoTrack* video, size_t padding, size_t fill, std::optional<uint8_t> tailByte)
        : video_(video), fill_(fill), tailByte_(tailByte) {
        bytes_.assign(padding, 0);
        const std::vector<uint8_t>& prefix = video->Prefix();
        bytes_.insert(bytes_.end(), prefix.begin(), prefix.end());
        padding_ = padding;
    }

    // The next block's bytes from `at` on (false at the end), with the
    // frames read so far that begin at or before its end.
    bool Next(uint64_t at) {
        bytes_.erase(bytes_.begin(),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, bytes_.size())));
        taken_ = 0;
        while (bytes_.size() < kBlockPayload && !ended_) {
            PackFrame frame;
            if (!video_->Next(&frame)) {
                ended_ = true;
                if (tailByte_) bytes_.insert(bytes_.end(), fill_, *tailByte_);
                break;
            }
            starts_.push_back({frame.es.offset + padding_, frame.time});
            bytes_.insert(bytes_.end(), frame.es.bytes.begin(), frame.es.bytes.end());
        }
        if (bytes_.empty()) return false;
        // Only where the input grew or shrank after its size was taken.
        if (bytes_.size() < kBlockPayload) bytes_.resize(kBlockPayload, 0);
        // Frames that ended before this block are done with.
        while (starts_.size() > 1 && starts_[1].offset <= at) starts_.pop_front();
        taken_ = kBlockPayload;
        return true;
    }
    const uint8_t* Data() const { return bytes_.data(); }
    // Of the frame that holds byte `at`, or of the first that begins in
    // [at, at + 1024) when asked.
    double TimeAt(uint64_t at, bool firstBeginning) const {
        if (firstBeginning)
            for (const Start& s : starts_)
                if (s.offset >= at && s.offset < at + kBlockPayload) return s.time;
        return starts_.empty() ? 0 : starts_.front().time;
    }

private:
    struct Start {
        uint64_t offset;
        double time;
    };
    VideoTrack* video_;
    size_t padding_ = 0;
    size_t fill_;
    std::optional<uint8_t> tailByte_;
    std::vector<uint8_t> bytes_;  // from the current block on
    size_t taken_ = 0;
    bool ended_ = false;
    std::deque<Start> starts_;
};

// Format 5: 1024-byte video blocks with timestamps and sequence numbers; the
// elementary stream's size (job.streamSize) decides the padding that fills
// the last block.
void PackTimedBlocks(PackJob& job, OutputFile* out) {
    const uint64_t streamSize = job.streamSize;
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
    const size_t fill =
        static_cast<size_t>((kBlockPayload - streamSize % kBlockPayload) % kBlockPayload);
    BlockPayloads payloads(&*job.video, job.tailPadding ? 0 : fill, fill, job.tailPadding);

    uint32_t sequence = job.firstBlock;  // wraps from all bits set to 0, as a recorder's counter
    for (uint64_t at = 0; payloads.Next(at); at += kBlockPayload) {
        // The frame whose first byte the block holds stamps it, or the first
        // frame that begins in it.
        const double time =
            payloads.TimeAt(at, job.blockTime == PackJob::BlockTime::kFirstFrameStart);
        // The first video block starts a run, which flushes whatever the
        // parser holds: audio goes behind it, never in front.
        if (at > 0) WriteAudio(job, audio.Due(time), out);
        std::string header;
        AppendCode(&header, kVideoBlock);
        header.push_back(0);
        header.push_back(static_cast<char>((job.HeaderFrameRate() & 0x1F) << 3));
        AppendLe16(&header, picture);
        AppendLe32(&header, Timestamp(job, time));
        AppendLe32(&header, sequence++);
        out->Write(header);
        out->Write(payloads.Data(), kBlockPayload);
    }
    while (!audio.Done()) WriteAudio(job, audio.Due(audio.NextTime()), out);
}
}  // namespace

extern const Packer kFormat5Packer{5, "timestamped blocks", true, false, true, PackTimedBlocks};

}  // namespace zrsp_tool
