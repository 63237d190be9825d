#include "packers.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"

void WriteAudio(const PackJob& job, const std::vector<AudioBlock>& blocks, OutputFile* out) {
    for (const AudioBlock& block : blocks) {
        std::string header;
        AppendCode(&header, 0x1F0);
        header.push_back(static_cast<char>(job.audio->encoding));
        header.push_back(static_cast<char>(job.audio->rateCode));
        AppendLe16(&header, static_cast<uint32_t>(block.size));
        out->Write(header);
        out->Write(job.audio->bytes.data() + block.offset, block.size);
    }
}
}  // namespace

void PackMagic(const PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, false);
    for (size_t k = 0; k < job.cut.frames.size(); ++k) {
        WriteAudio(job, audio.Due(job.FrameTime(k)), out);
        const EsFrame& frame = job.cut.frames[k];
        std::string header;
        AppendCode(&header, kMagic);
        AppendLe32(&header, static_cast<uint32_t>(frame.size));
        out->Write(header);
        out->Write(job.es.data() + frame.offset, frame.size);
    }
    WriteAudio(job, audio.Rest(), out);
}

}  // namespace zrsp_tool
