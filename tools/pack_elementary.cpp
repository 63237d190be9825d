#include "packers.h"

namespace zrsp_tool {

void PackElementary(const PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, true);
    // The bytes before the first frame stay where they are: in a bare
    // stream they belong to no frame anyway.
    out->Write(job.es.data(), job.cut.prefixSize);
    for (size_t k = 0; k < job.cut.frames.size(); ++k) {
        // An audio block ends at the next start code, so it goes right in
        // front of a frame's first byte and takes no video header with it.
        WriteShortAudioBlocks(job, audio.Due(job.FrameTime(k)), out);
        const EsFrame& frame = job.cut.frames[k];
        out->Write(job.es.data() + frame.offset, frame.size);
    }
    WriteShortAudioBlocks(job, audio.Rest(), out);
}

}  // namespace zrsp_tool
