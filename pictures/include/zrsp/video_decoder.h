// A recording's MPEG-4 visual stream decoded with libavcodec, a packet at a
// time, pictures in presentation order. Damaged input is not concealed: a
// packet the decoder finds an error in gives no picture, and is counted, so
// that a caller can say how many frames did not decode.
//
//     zrsp::pictures::VideoDecoder decoder(stream.video);
//     decoder.Send(packet.data, packet.size, packet.pts, packet.dts);
//     while (const AVFrame* picture = decoder.Receive()) use(picture);
//     decoder.Drain();                     // at the end: the pictures held back
//     while (const AVFrame* picture = decoder.Receive()) use(picture);
//
// Errors: zrsp::recording::Error (kInternal) when libavcodec has no MPEG-4
// decoder or cannot allocate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zrsp/recording_types.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zrsp::pictures {

class VideoDecoder {
public:
    // `threads`: 1 decodes in the caller's thread; 0 lets libavcodec choose
    // (frame threads, which hold pictures back by one frame per thread).
    explicit VideoDecoder(const zrsp::recording::VideoStreamInfo& video, int threads = 1);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // One packet with its times (any time base, the pictures keep it).
    // False when the decoder refused it (counted in failures()).
    bool Send(const uint8_t* data, size_t size, int64_t pts, int64_t dts);
    // The next picture, or null when none is ready. Valid until the next call.
    const AVFrame* Receive();
    // The end of the input: the pictures held back come out of Receive().
    void Drain();
    // Ready for new input after Drain() (a seek, the next key frame alone).
    void Reset();

    uint64_t failures() const { return failures_; }

private:
    void Release();

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    uint64_t failures_ = 0;
    bool draining_ = false;
};

// libavcodec and libswscale print warnings of their own on stderr; a front
// end that reports errors itself turns them off (process-wide).
void QuietPictureLibraries();

}  // namespace zrsp::pictures
