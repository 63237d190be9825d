#include "pack/packers.h"

namespace zrsp_tool {

namespace {
// Format 1: the elementary stream as it is, audio blocks in front of frames.
void PackElementary(PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, true);
    // The bytes before the first frame stay where they are: in a bare
    // stream they belong to no frame anyway.
    out->Write(job.video->Prefix().data(), job.video->Prefix().size());
    PackFrame frame;
    while (job.video->Next(&frame)) {
        // An audio block ends at the next start code, so it goes right in
        // front of a frame's first byte and takes no video header with it.
        WriteShortAudioBlocks(job, audio.Due(frame.time), out);
        out->Write(frame.es.bytes.data(), frame.es.bytes.size());
    }
    while (!audio.Done()) WriteShortAudioBlocks(job, audio.Due(audio.NextTime()), out);
}
}  // namespace

extern const Packer kFormat1Packer{1, "elementary stream", false, false, false, PackElementary};

}  // namespace zrsp_tool
