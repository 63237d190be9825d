/*
 * Writes each video frame behind a magic and its length, preceded by the audio due at its time;
 * leftover audio follows the last frame.
 */
#include "pack/packers.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"

// Format 3: "ZRPT" frames and 00 00 01 F0 audio frames.
void PackMagic(PackJob& job, OutputFile* out) {
    AudioInterleaver audio(job, false);
    PackFrame frame;
    while (job.video->Next(&frame)) {
        WriteShortAudioBlocks(job, audio.Due(frame.time), out);
        std::string header;
        AppendCode(&header, kMagic);
        AppendLe32(&header, static_cast<uint32_t>(frame.es.bytes.size()));
        out->Write(header);
        out->Write(frame.es.bytes.data(), frame.es.bytes.size());
    }
    while (!audio.Done()) WriteShortAudioBlocks(job, audio.Due(audio.NextTime()), out);
}
}  // namespace

// A const at namespace scope is local to its file by default; `extern` lets other files link to
// this row.
extern const Packer kFormat3Packer{3, "magic-framed", false, false, false, PackMagic};

}  // namespace zrsp_tool
