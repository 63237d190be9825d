/*
 * Gathers totals over a stream, one frame at a time. Add sorts each record by KindOf and passes
 * intact video on to LookAtVideo, which feeds a rate estimate from the stream's own headers.
 * Finish comes after the last Add, since it takes the estimate from the VOPs seen so far.
 */
#include "stream_summary.h"

namespace zrsp_tool {

void StreamSummary::Add(const FrameInfo& frame, const FrameContext& context) {
    format = context.format;
    bytesInFrames += BytesInFrame(context.format, frame);
    switch (KindOf(frame)) {
    case FrameKind::kVideo:
        if (frame.frameSubtype == ZRSP_SUBTYPE_KEY) {
            ++keyFrames;
            if (!stated) {
                // The first key frame sets the reference; later ones are compared with it, and
                // varies stays set once any differs.
                stated = StatedPicture{frame.width, frame.height, frame.frameRate, false};
            } else if (stated->width != frame.width || stated->height != frame.height ||
                       stated->frameRate != frame.frameRate) {
                stated->varies = true;
            }
            // Times come from key frames only, so lastTime is that of the last key frame, not of
            // the last frame.
            const TimeStamp time{frame.year, frame.month, frame.day, frame.hour, frame.minute, frame.second};
            if (!firstTime) firstTime = time;
            lastTime = time;
        } else {
            ++otherFrames;
        }
        LookAtVideo(frame);
        break;
    case FrameKind::kAudio: {
        ++audioFrames;
        const AudioSummary now{frame.encoding, frame.sampleRate, frame.bitsPerSample, frame.audioChannels, false, 0};
        if (!audio) audio = now;
        else if (audio->encoding != now.encoding || audio->sampleRate != now.sampleRate ||
                 audio->bitsPerSample != now.bitsPerSample)
            audio->varies = true;
        // The summary starts with 0 bytes, so the first frame is added here like the others.
        audio->payloadBytes += frame.payloadLength;
        break;
    }
    case FrameKind::kAuxiliary: ++auxiliaryBlocks; break;
    case FrameKind::kDamaged: ++damagedFrames; break;
    }
}

void StreamSummary::LookAtVideo(const FrameInfo& frame) {
    const uint8_t* payload = frame.payloadData;
    const size_t size = frame.payloadLength;
    if (!layer) {
        // The search repeats for each video frame until a header is found; VOPs in frames before
        // that are not counted.
        layer = FindLayerHeader(payload, size);
        if (layer) rate_.emplace(*layer);
    }
    if (rate_)
        if (auto vop = FindVopHeader(payload, size, *layer)) rate_->AddVop(*vop);
}

void StreamSummary::Finish(const ReadResult& result) {
    // Set here as well, so the format is known even when no frame was added.
    format = result.format;
    bytesRead = result.bytesRead;
    if (rate_) layerFrameRate = rate_->FramesPerSecond();
}

}  // namespace zrsp_tool
