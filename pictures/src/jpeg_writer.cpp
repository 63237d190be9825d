/*
 * Turns decoded pictures into JPEG bytes in two steps: the scaler converts a picture to the fixed
 * size and full range in one reusable frame, and the encoder compresses that frame into a packet
 * whose bytes are copied out. The constructor opens the encoder once, and Write can then run any
 * number of times. Calls share the frame, packet and scaler, so they must not overlap.
 */
#include "jpeg_writer.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "zrsp/recording_types.h"

namespace zrsp::pictures {

namespace rec = zrsp::recording;

namespace {
// libavcodec's quantiser scale, 2 (best) to 31: small pictures stay sharp
// at a few kilobytes each.
constexpr int kQuality = 4;
}  // namespace

JpegWriter::JpegWriter(int width, int height) : width_(width), height_(height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        throw rec::Error(rec::ErrorKind::kInternal, "libavcodec has no JPEG (mjpeg) encoder");
    context_ = avcodec_alloc_context3(codec);
    scaled_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    // A constructor that throws gets no destructor call, so each failure from here on releases by
    // hand what was already allocated.
    if (context_ == nullptr || scaled_ == nullptr || packet_ == nullptr) {
        Release();
        throw std::bad_alloc();
    }
    context_->width = width;
    context_->height = height;
    // Full-range 4:2:0, as JPEG files have it: planar 4:2:0 marked full
    // range (libswscale warns about the older full-range formats).
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->color_range = AVCOL_RANGE_JPEG;
    context_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    context_->time_base = AVRational{1, 25};
    context_->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the encoder works at a constant quantiser, given in lambda units: 4 *
    // 118 = 472.
    context_->global_quality = FF_QP2LAMBDA * kQuality;
    context_->thread_count = 1;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        Release();
        throw rec::Error(rec::ErrorKind::kInternal,
                         "cannot open libavcodec's JPEG (mjpeg) encoder");
    }
    scaled_->format = AV_PIX_FMT_YUV420P;
    scaled_->color_range = AVCOL_RANGE_JPEG;
    scaled_->width = width;
    scaled_->height = height;
    if (av_frame_get_buffer(scaled_, 0) < 0) {
        Release();
        throw std::bad_alloc();
    }
}

JpegWriter::~JpegWriter() { Release(); }

void JpegWriter::Release() {
    // Works on a half-built object, since these calls accept null. The libavcodec and libavutil
    // ones also null the pointer they are given; sws_freeContext does not.
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&scaled_);
    avcodec_free_context(&context_);
}

std::vector<uint8_t> JpegWriter::Write(const AVFrame& picture) {
    // The decoded size may differ from the stream's (a damaged header): the
    // scaler follows the picture.
    scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height,
                                   static_cast<AVPixelFormat>(picture.format), width_, height_,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr)
        throw rec::Error(rec::ErrorKind::kInternal, "libswscale cannot scale the picture");
    // From the decoder's range (MPEG-4 pictures are limited range) to full.
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    // Set on every call because the line above may have returned a new context. Brightness 0 and 1
    // << 16 (1.0 in 16.16 fixed point) for contrast and saturation leave the picture unchanged.
    sws_setColorspaceDetails(scaler_, table, picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0, table,
                             1, 0, 1 << 16, 1 << 16);
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame its own before it is overwritten.
    if (av_frame_make_writable(scaled_) < 0) throw std::bad_alloc();
    sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, scaled_->data,
              scaled_->linesize);
    scaled_->quality = context_->global_quality;
    scaled_->pts = 0;
    std::vector<uint8_t> jpeg;
    if (avcodec_send_frame(context_, scaled_) < 0)
        throw rec::Error(rec::ErrorKind::kInternal, "libavcodec's JPEG encoder refused a picture");
    // Stops at the first packet with bytes, or at any error, which leaves the result empty and
    // throws below. The encoder is never drained, so it can take another picture.
    for (;;) {
        av_packet_unref(packet_);
        const int result = avcodec_receive_packet(context_, packet_);
        if (result < 0) break;
        jpeg.insert(jpeg.end(), packet_->data, packet_->data + packet_->size);
        if (!jpeg.empty()) break;
    }
    if (jpeg.empty())
        throw rec::Error(rec::ErrorKind::kInternal, "libavcodec's JPEG encoder gave nothing");
    return jpeg;
}

}  // namespace zrsp::pictures
