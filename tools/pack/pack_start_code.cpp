#include "pack/packers.h"

#include "cli/exit_status.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kKeyFrame = 0x1FB;  // encoding 1: MPEG-4 visual
constexpr uint32_t kOtherFrame = 0x1FA;
constexpr uint32_t kMaxDimension8 = 255;
// Detection decides at the first known code that ends beyond this byte.
constexpr uint64_t kDetectionWindow = 4096;

void Pack(PackJob& job, bool audioFirst, OutputFile* out) {
    AudioInterleaver audio(job, false);
    const uint32_t width8 = HeaderUnits(job.Width(), 8, kMaxDimension8, "width", "format 4");
    const uint32_t height8 = HeaderUnits(job.Height(), 8, kMaxDimension8, "height", "format 4");
    if (audioFirst && job.video) {
        // Audio ahead of the video until an audio start code ends past the
        // detection window: detection stops there having seen audio only.
        uint64_t lastCodeEnd = 0;
        while (lastCodeEnd <= kDetectionWindow && !audio.Done())
            lastCodeEnd = WriteShortAudioBlocks(job, audio.Due(audio.NextTime()), out);
        if (lastCodeEnd <= kDetectionWindow)
            throw ToolError(kExitBadStream,
                            "format 6 needs more than 4 KiB of audio ahead of the video");
    }
    uint32_t keyCount = 0;
    PackFrame frame;
    while (job.video && job.video->Next(&frame)) {
        WriteShortAudioBlocks(job, audio.Due(frame.time), out);
        const uint32_t size = static_cast<uint32_t>(frame.es.bytes.size());
        std::string header;
        if (frame.es.key) {
            AppendCode(&header, kKeyFrame);
            header.push_back(0);  // extra parameter
            header.push_back(
                static_cast<char>((keyCount++ & 7) << 5 | (job.HeaderFrameRate() & 0x1F)));
            header.push_back(static_cast<char>(width8));
            header.push_back(static_cast<char>(height8));
            AppendLe32(&header, 0);
            AppendLe32(&header, size);
        } else {
            AppendCode(&header, kOtherFrame);
            AppendLe32(&header, size);
        }
        out->Write(header);
        out->Write(frame.es.bytes.data(), frame.es.bytes.size());
    }
    while (!audio.Done()) WriteShortAudioBlocks(job, audio.Due(audio.NextTime()), out);
}

// Format 4: start-code framed video and audio.
void PackStartCode(PackJob& job, OutputFile* out) { Pack(job, false, out); }

// Format 6: as format 4, but the stream begins with more than 4 KiB of
// audio, so that detection sees only audio in its window.
void PackAudioFirst(PackJob& job, OutputFile* out) { Pack(job, true, out); }
}  // namespace

extern const Packer kFormat4Packer{4, "start-code framed", true, false, false, PackStartCode};
extern const Packer kFormat6Packer{
    6, "start-code framed led by audio", true, true, false, PackAudioFirst};

}  // namespace zrsp_tool
