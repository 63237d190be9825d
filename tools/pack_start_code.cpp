#include "packers.h"

#include "exit_status.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kKeyFrame = 0x1FB;    // encoding 1: MPEG-4 visual
constexpr uint32_t kOtherFrame = 0x1FA;
constexpr uint32_t kMaxDimension8 = 255;
// Detection decides at the first known code that ends beyond this byte.
constexpr uint64_t kDetectionWindow = 4096;

}  // namespace

void PackStartCode(const PackJob& job, bool audioFirst, OutputFile* out) {
    AudioInterleaver audio(job, false);
    const uint32_t width8 = HeaderUnits(job.Width(), 8, kMaxDimension8, "width", "format 4");
    const uint32_t height8 = HeaderUnits(job.Height(), 8, kMaxDimension8, "height", "format 4");
    if (audioFirst && !job.cut.frames.empty()) {
        // Audio ahead of the video until an audio start code ends past the
        // detection window: detection stops there having seen audio only.
        uint64_t lastCodeEnd = 0;
        while (lastCodeEnd <= kDetectionWindow && !audio.Done())
            lastCodeEnd = WriteShortAudioBlocks(job, audio.Due(audio.NextTime()), out);
        if (lastCodeEnd <= kDetectionWindow)
            throw ToolError(kExitBadStream, "format 6 needs more than 4 KiB of audio ahead of the video");
    }
    uint32_t keyCount = 0;
    for (size_t k = 0; k < job.cut.frames.size(); ++k) {
        WriteShortAudioBlocks(job, audio.Due(job.FrameTime(k)), out);
        const EsFrame& frame = job.cut.frames[k];
        std::string header;
        if (frame.key) {
            AppendCode(&header, kKeyFrame);
            header.push_back(0);  // extra parameter
            header.push_back(static_cast<char>((keyCount++ & 7) << 5 | (job.headerFrameRate & 0x1F)));
            header.push_back(static_cast<char>(width8));
            header.push_back(static_cast<char>(height8));
            AppendLe32(&header, 0);
            AppendLe32(&header, static_cast<uint32_t>(frame.size));
        } else {
            AppendCode(&header, kOtherFrame);
            AppendLe32(&header, static_cast<uint32_t>(frame.size));
        }
        out->Write(header);
        out->Write(job.es.data() + frame.offset, frame.size);
    }
    WriteShortAudioBlocks(job, audio.Rest(), out);
}

}  // namespace zrsp_tool
