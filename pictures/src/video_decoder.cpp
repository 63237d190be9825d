#include "zrsp/video_decoder.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace zrsp::pictures {

namespace rec = zrsp::recording;

VideoDecoder::VideoDecoder(const rec::VideoStreamInfo& video, int threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr)
        throw rec::Error(rec::ErrorKind::kInternal, "libavcodec has no MPEG-4 visual decoder");
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
        Release();
        throw std::bad_alloc();
    }
    context_->width = static_cast<int>(video.width);
    context_->height = static_cast<int>(video.height);
    if (!video.codecData.empty()) {
        context_->extradata = static_cast<uint8_t*>(
            av_mallocz(video.codecData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context_->extradata == nullptr) {
            Release();
            throw std::bad_alloc();
        }
        std::memcpy(context_->extradata, video.codecData.data(), video.codecData.size());
        context_->extradata_size = static_cast<int>(video.codecData.size());
    }
    // A picture the decoder had to conceal is no picture of the recording:
    // errors fail the packet instead, so that they are counted.
    context_->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    context_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context_->thread_count = threads;
    if (threads != 1) context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        Release();
        throw rec::Error(rec::ErrorKind::kInternal,
                         "cannot open libavcodec's MPEG-4 visual decoder");
    }
}

VideoDecoder::~VideoDecoder() { Release(); }

void VideoDecoder::Release() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

bool VideoDecoder::Send(const uint8_t* data, size_t size, int64_t pts, int64_t dts) {
    if (draining_) Reset();
    av_packet_unref(packet_);
    // The decoder reads a little past the end of what it is given.
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) throw std::bad_alloc();
    std::memcpy(packet_->data, data, size);
    packet_->pts = pts;
    packet_->dts = dts;
    const int result = avcodec_send_packet(context_, packet_);
    if (result == AVERROR(EAGAIN)) {
        // Pictures are waiting: the caller takes them first. Not expected,
        // as Receive() is called after every Send(); treated as a refusal.
        ++failures_;
        return false;
    }
    if (result < 0) {
        ++failures_;
        return false;
    }
    return true;
}

const AVFrame* VideoDecoder::Receive() {
    for (;;) {
        av_frame_unref(frame_);
        const int result = avcodec_receive_frame(context_, frame_);
        if (result < 0) {
            // With frame threads an error comes out here, not from Send().
            if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
                ++failures_;
                continue;
            }
            return nullptr;
        }
        if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame_->decode_error_flags != 0) {
            ++failures_;
            continue;
        }
        return frame_;
    }
}

void VideoDecoder::Drain() {
    if (draining_) return;
    avcodec_send_packet(context_, nullptr);
    draining_ = true;
}

void VideoDecoder::Reset() {
    avcodec_flush_buffers(context_);
    draining_ = false;
}

void QuietPictureLibraries() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace zrsp::pictures
