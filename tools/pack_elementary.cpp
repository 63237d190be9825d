#include "packers.h"

namespace zrsp_tool {

namespace {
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

void PackElementary(const PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, true);
    // The bytes before the first frame stay where they are: in a bare
    // stream they belong to no frame anyway.
    out->Write(job.es.data(), job.cut.prefixSize);
    for (size_t k = 0; k < job.cut.frames.size(); ++k) {
        // An audio block ends at the next start code, so it goes right in
        // front of a frame's first byte and takes no video header with it.
        WriteAudio(job, audio.Due(job.FrameTime(k)), out);
        const EsFrame& frame = job.cut.frames[k];
        out->Write(job.es.data() + frame.offset, frame.size);
    }
    WriteAudio(job, audio.Rest(), out);
}

}  // namespace zrsp_tool
