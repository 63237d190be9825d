/*
 * Writes each video frame behind a magic code and its size, with the audio due by the frame's
 * start time ahead of it and the remaining audio at the end.
 */
#include "packers.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"
}  // namespace

void PackMagic(const PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, false);
    for (size_t k = 0; k < job.cut.frames.size(); ++k) {
        WriteShortAudioBlocks(job, audio.Due(job.FrameTime(k)), out);
        const EsFrame& frame = job.cut.frames[k];
        std::string header;
        // The code goes out high byte first, the size low byte first.
        AppendCode(&header, kMagic);
        AppendLe32(&header, static_cast<uint32_t>(frame.size));
        out->Write(header);
        out->Write(job.es.data() + frame.offset, frame.size);
    }
    WriteShortAudioBlocks(job, audio.Rest(), out);
}

}  // namespace zrsp_tool
