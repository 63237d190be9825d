/*
 * Copies the video and audio payloads of a recorded stream into separate outputs and reports what
 * was written. RunExtract checks the options, opens the outputs and lets ReadStream call a lambda
 * once per frame; the lambda sorts each frame by kind, repairs that kind for frames cut before a
 * known header group, and uses AudioBytes to separate samples from header bytes. A StreamSummary
 * sees the same frames and supplies the damage count for the closing note. The outputs are
 * committed only after the whole read has succeeded, and the note is printed after that.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "commands.h"
#include "common_options.h"
#include "exit_status.h"
#include "output_file.h"
#include "stream_summary.h"

namespace zrsp_tool {

namespace {
const char* const kHelp =
    "usage: zrsp extract FILE --video OUT [--audio OUT] [--keyframes] [--chunk N]\n"
    "\n"
    "Writes the video payloads as an MPEG-4 visual elementary stream (ffmpeg:\n"
    "-f m4v) and the audio payloads raw; a note of the audio's encoding and\n"
    "sample rate follows on stdout (on stderr when an output is stdout).\n"
    "Damaged frames are left out and counted in the note, except in bare\n"
    "elementary streams (formats 1 and 5): there a frame met before the first\n"
    "header group the library recognises is only marked so, its bytes are\n"
    "intact, and it is written whole. \"-\" writes to stdout,\n"
    "so the video can be piped: zrsp extract in.bin --video - | ffmpeg -f m4v -i - ...\n"
    "Outputs appear under their names only when complete.\n"
    "\n"
    "  --video OUT          the elementary stream\n"
    "  --audio OUT          the raw audio\n"
    "  --keyframes          read with ZRSP_GetNextKeyFrame: key frames only\n";

constexpr size_t kElementaryAudioHeader = 8;  // start code and 4 header bytes

// A format 1 audio frame runs from its start code to the next frame; its
// samples are the bytes behind the header, as many as the header's length.
void AudioBytes(const FrameInfo& frame, FormatId format, uint32_t length, const uint8_t** data,
                size_t* size) {
    *data = frame.payloadData;
    *size = length;
    // In the other formats the payload already starts at the first sample, so it is passed on
    // unchanged.
    if (format != kFormatElementary) return;
    // Without this test the unsigned subtraction below would wrap to a huge size for a block
    // shorter than its header.
    if (*size < kElementaryAudioHeader) {
        *size = 0;
        return;
    }
    // Bytes 6 and 7 hold the sample count in bytes, low byte first: 0x40 0x01 gives 320. In a
    // block of 400 bytes, 392 lie behind the header and min(320, 392) keeps 320; a stated length
    // beyond the block is cut to what is there.
    const size_t stated = static_cast<size_t>(frame.frameData[6]) | static_cast<size_t>(frame.frameData[7]) << 8;
    *data += kElementaryAudioHeader;
    *size = std::min(stated, *size - kElementaryAudioHeader);
}

// Formats 1 and 5 have no frame headers of their own: the library marks the
// frames it cut before it met a header group it knows (payloadLength 0), but
// their bytes, frameLength of them, are the stream's own.
bool IsCutBeforeHeaderGroup(const FrameInfo& frame, FormatId format) {
    // All conditions must hold: a zero payloadLength alone also fits an empty frame, so the media
    // type, the pointer and a positive frameLength show that there are bytes to write.
    return (format == kFormatElementary || format == kFormatTimedBlocks) &&
           (frame.mediaType == ZRSP_MEDIA_VIDEO || frame.mediaType == ZRSP_MEDIA_AUDIO) &&
           frame.payloadLength == 0 && frame.frameData != nullptr && frame.frameLength > 0;
}
}  // namespace

// Throws ToolError for wrong usage and for a failed write of the note; leaving by an exception
// before the Commit calls means that neither output is completed.
int RunExtract(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, WithReadOptions({{"--video", true}, {"--audio", true}, {"--keyframes", false}}));
    // Help is answered before the checks on FILE and the outputs, so that --help works alone.
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kChunkHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1) throw ToolError(kExitUsage, "extract needs exactly one FILE (see zrsp extract --help)");
    if (!parsed.Has("--video") && !parsed.Has("--audio")) throw ToolError(kExitUsage, "extract needs --video OUT and/or --audio OUT");
    // This also catches "-" given twice, which would mix video and audio on stdout.
    if (parsed.Has("--video") && parsed.Has("--audio") && parsed.Value("--video") == parsed.Value("--audio"))
        throw ToolError(kExitUsage, "--video and --audio must name different outputs");
    ReadOptions options = ReadOptionsFrom(parsed);
    options.keyFramesOnly = parsed.Has("--keyframes");

    // A null pointer stands for an output that was not asked for; the rest of the function tests
    // the pointers and no longer the options.
    std::unique_ptr<OutputFile> video, audio;
    if (parsed.Has("--video")) video = std::make_unique<OutputFile>(parsed.Value("--video"));
    if (parsed.Has("--audio")) audio = std::make_unique<OutputFile>(parsed.Value("--audio"));

    StreamSummary summary;
    // writtenWhole counts the frames that IsCutBeforeHeaderGroup accepted and that reached an
    // output; the damage note at the end subtracts it.
    uint64_t videoFrames = 0, audioFrames = 0, writtenWhole = 0;
    std::optional<FrameInfo> firstAudio;  // what the note says of the audio written
    const ReadResult result = ReadStream(parsed.positionals[0], options, [&](const FrameInfo& frame, const FrameContext& context) {
        // The summary must see each frame before any choice is made, including frames that no
        // output takes, because its totals feed the note.
        summary.Add(frame, context);
        FrameKind kind = KindOf(frame);
        uint32_t length = frame.payloadLength;
        // These frames have a payloadLength of 0, so kind and length are replaced here; otherwise
        // the branches below would drop them or write nothing.
        const bool whole = IsCutBeforeHeaderGroup(frame, context.format);
        if (whole) {
            kind = frame.mediaType == ZRSP_MEDIA_VIDEO ? FrameKind::kVideo : FrameKind::kAudio;
            length = frame.frameLength;  // payloadData is frameData in these formats
        }
        if (kind == FrameKind::kVideo && video) {
            video->Write(frame.payloadData, length);
            ++videoFrames;
            writtenWhole += whole;
        } else if (kind == FrameKind::kAudio && (audio || video)) {
            // Audio frames are taken apart even when only --video is given, since video bytes may
            // follow the samples.
            const uint8_t* data;
            size_t size;
            AudioBytes(frame, context.format, length, &data, &size);
            if (audio) {
                audio->Write(data, size);
                ++audioFrames;
                writtenWhole += whole;
                // The first frame's fields are kept by value for the note, which is printed after
                // reading has ended; only its numbers are used there, not its pointers.
                if (!firstAudio) firstAudio = frame;
            }
            // In a bare stream an audio block runs to the next start code the
            // library cuts at; what lies behind its samples (headers of a
            // key frame whose header group was out of reach) is video.
            const uint8_t* end = frame.payloadData + length;
            // With a block of 400 bytes and 320 samples, data is at 8 and data + size at 328, so
            // 72 bytes go to the video. They add to its byte count but not to videoFrames. A size
            // of 0 means no samples were found, and then nothing is passed on.
            if (video && context.format == kFormatElementary && size > 0 && data + size < end)
                video->Write(data + size, static_cast<size_t>(end - (data + size)));
        }
        return true;
    });
    // Finish takes the totals of the completed read, so it comes before any use of the summary
    // below.
    summary.Finish(result);
    if (video) video->Commit();
    if (audio) audio->Commit();

    // If either output is stdout, the note must go elsewhere or it would end up inside the payload
    // bytes.
    const bool toStdout = (video && video->IsStdout()) || (audio && audio->IsStdout());
    FILE* notes = toStdout ? stderr : stdout;
    if (video)
        std::fprintf(notes, "video: %llu frames, %llu bytes to %s (MPEG-4 visual elementary stream)\n",
                     static_cast<unsigned long long>(videoFrames), static_cast<unsigned long long>(video->BytesWritten()),
                     video->DisplayName().c_str());
    if (audio) {
        std::fprintf(notes, "audio: %llu frames, %llu bytes to %s", static_cast<unsigned long long>(audioFrames),
                     static_cast<unsigned long long>(audio->BytesWritten()), audio->DisplayName().c_str());
        // Without a single audio frame there is nothing to describe, and only the line end is
        // written.
        if (firstAudio)
            std::fprintf(notes, ", raw, encoding %d, %d Hz, %d bit, %d channel%s\n", firstAudio->encoding,
                         firstAudio->sampleRate, firstAudio->bitsPerSample, firstAudio->audioChannels,
                         summary.audio && summary.audio->varies ? " (first frame; later ones differ)" : "");
        else
            std::fprintf(notes, "\n");
    }
    if (writtenWhole > 0)
        std::fprintf(notes, "no header group recognised before %llu frames: written whole\n",
                     static_cast<unsigned long long>(writtenWhole));
    // Both counts are unsigned, so the result holds only while every frame counted in writtenWhole
    // is also one the summary counts as damaged. With 5 damaged and 3 written whole, 2 are
    // reported as left out.
    const uint64_t leftOut = summary.damagedFrames - writtenWhole;
    if (leftOut > 0)
        std::fprintf(notes, "damaged: %llu frames left out\n", static_cast<unsigned long long>(leftOut));
    // The note is part of the result when it goes to stdout, so a failed flush becomes an error;
    // on stderr it is ignored.
    if (std::fflush(notes) != 0 && !toStdout) throw ToolError(kExitWrite, "cannot write stdout");
    return kExitOk;
}

}  // namespace zrsp_tool
