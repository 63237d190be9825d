/*
 * Re-encodes the recording's video as H.264: packets go through the decoder, each picture is
 * scaled if its size or format differs, given its clock text if asked, and sent to libx264, whose
 * packets go to the AvOutput. Add and Finish drive this, and each step empties the one before it,
 * so nothing ready is left waiting. Timestamps stay in the stream's time base all the way. The
 * constructor adds the output stream, so it has to run before the header is written; Finish must
 * be called once after the last Add to get the pictures still held back.
 */
#include "h264_video_track.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "clock_burner.h"
#include "zrsp/video_decoder.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
[[noreturn]] void Fail(const std::string& what) {
    throw rec::Error(rec::ErrorKind::kInternal, what);
}
}  // namespace

H264VideoTrack::H264VideoTrack(AvOutput& output, const rec::StreamInfo& stream,
                               const H264Options& options, bool burnClock, TrackSummary* summary)
    : output_(output), summary_(summary) {
    const rec::VideoStreamInfo& v = stream.video;
    // YUV 4:2:0 stores one colour sample for each 2x2 block of pixels, hence the even sides.
    if (v.width == 0 || v.height == 0 || v.width % 2 != 0 || v.height % 2 != 0)
        throw rec::Error(rec::ErrorKind::kFormat,
                         "H.264 needs a picture of even width and height, not " +
                             std::to_string(v.width) + "x" + std::to_string(v.height));
    if (options.crf < 0 || options.crf > 51)
        throw rec::Error(rec::ErrorKind::kUsage,
                         "the H.264 quality (crf) is 0 to 51, not " + std::to_string(options.crf));
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) Fail("libavcodec has no libx264 encoder");
    encoder_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    scaled_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || picture_ == nullptr || scaled_ == nullptr || packet_ == nullptr)
        throw std::bad_alloc();
    encoder_->width = static_cast<int>(v.width);
    encoder_->height = static_cast<int>(v.height);
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base =
        AVRational{static_cast<int>(stream.timeBase.num), static_cast<int>(stream.timeBase.den)};
    if (v.frameRate.num > 0 && v.frameRate.den > 0)
        encoder_->framerate =
            AVRational{static_cast<int>(v.frameRate.num), static_cast<int>(v.frameRate.den)};
    if (v.pixelAspect.num > 0 && v.pixelAspect.den > 0)
        encoder_->sample_aspect_ratio =
            AVRational{static_cast<int>(v.pixelAspect.num), static_cast<int>(v.pixelAspect.den)};
    encoder_->thread_count = options.threads;
    // Has to be set before avcodec_open2, which then puts the parameter sets in the encoder's
    // extradata for the stream's header.
    if (output.NeedsGlobalHeader()) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (av_opt_set(encoder_->priv_data, "preset", options.preset.c_str(), 0) < 0)
        throw rec::Error(rec::ErrorKind::kUsage, "libx264 has no preset '" + options.preset + "'");
    av_opt_set_double(encoder_->priv_data, "crf", options.crf, 0);
    if (avcodec_open2(encoder_, codec, nullptr) < 0)
        throw rec::Error(rec::ErrorKind::kUsage,
                         "libx264 does not start with preset '" + options.preset + "'");
    // Only after opening does the encoder hold its final parameters and extradata, so the stream
    // is added here and not earlier.
    track_ = output.AddEncoded(encoder_, stream.timeBase);
    // One decoding thread: MPEG-4 visual decodes many times faster than
    // H.264 encodes, and frame threads stop on a damaged frame.
    decoder_ = std::make_unique<pictures::VideoDecoder>(v, 1);
    if (burnClock)
        burner_ = std::make_unique<ClockBurner>(
            encoder_->width, encoder_->height, AV_PIX_FMT_YUV420P, encoder_->time_base.num,
            encoder_->time_base.den, encoder_->sample_aspect_ratio.num,
            encoder_->sample_aspect_ratio.den);
}

H264VideoTrack::~H264VideoTrack() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&scaled_);
    av_frame_free(&picture_);
    avcodec_free_context(&encoder_);
}

void H264VideoTrack::Add(const uint8_t* data, size_t size, int64_t pts, int64_t dts,
                         const std::string& clock) {
    ++sent_;
    // Pictures leave the decoder later than their packets go in, and in display order, so the text
    // waits under its pts until Encode looks it up.
    if (burner_) clockAt_[pts] = clock;
    decoder_->Send(data, size, pts, dts);
    TakePictures();
}

void H264VideoTrack::TakePictures() {
    while (const AVFrame* decoded = decoder_->Receive()) {
        av_frame_unref(picture_);
        // A reference of our own lets Encode change the frame's fields while the decoder's stays
        // const; av_frame_ref needs an empty target, hence the unref.
        if (av_frame_ref(picture_, decoded) < 0) throw std::bad_alloc();
        Encode(picture_);
    }
}

void H264VideoTrack::Encode(AVFrame* picture) {
    const int64_t pts = picture->best_effort_timestamp;
    // Two pictures at one time (a frame repeated by a damaged stream): the
    // encoder takes each time once.
    if (lastPts_ && pts <= *lastPts_) return;
    // From here on times strictly increase. A picture dropped above is not counted in encoded_, so
    // Finish reports it among the missing.
    lastPts_ = pts;
    AVFrame* frame = picture;
    if (picture->width != encoder_->width || picture->height != encoder_->height ||
        picture->format != AV_PIX_FMT_YUV420P) {
        // A damaged header may give another size: the output keeps its own.
        scaler_ = sws_getCachedContext(scaler_, picture->width, picture->height,
                                       static_cast<AVPixelFormat>(picture->format), encoder_->width,
                                       encoder_->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr);
        if (scaler_ == nullptr) Fail("libswscale cannot scale a picture");
        // A new buffer for each picture: the encoder may still hold a reference to the last one,
        // which must not be overwritten.
        av_frame_unref(scaled_);
        scaled_->format = AV_PIX_FMT_YUV420P;
        scaled_->width = encoder_->width;
        scaled_->height = encoder_->height;
        if (av_frame_get_buffer(scaled_, 0) < 0) throw std::bad_alloc();
        sws_scale(scaler_, picture->data, picture->linesize, 0, picture->height, scaled_->data,
                  scaled_->linesize);
        frame = scaled_;
    }
    if (burner_) {
        const auto it = clockAt_.find(pts);
        const std::string text = it != clockAt_.end() ? it->second : std::string();
        // Drops this text and all earlier ones, which no later picture can ask for, so texts of
        // undecodable frames do not pile up. With 0, 40 and 80 stored, a picture at 80 clears all
        // three; one at 60 finds no text and clears 0 and 40.
        clockAt_.erase(clockAt_.begin(),
                       it == clockAt_.end() ? clockAt_.lower_bound(pts) : std::next(it));
        if (frame == picture) {
            // The decoder's picture is shared: the filter draws on its own.
            av_frame_unref(scaled_);
            if (av_frame_ref(scaled_, picture) < 0) throw std::bad_alloc();
            frame = scaled_;
        }
        burner_->Draw(frame, text);
    }
    // Set after drawing, because Draw replaces the frame with the filter's output.
    frame->pts = pts;
    // The decoder leaves its own picture type here, which libx264 would take as a demand; clearing
    // it lets the encoder choose.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    ++encoded_;
    if (avcodec_send_frame(encoder_, frame) < 0) Fail("libx264 refused a picture");
    // Emptying the encoder after each picture keeps it ready to accept the next.
    WritePackets();
}

void H264VideoTrack::WritePackets() {
    for (;;) {
        av_packet_unref(packet_);
        const int result = avcodec_receive_packet(encoder_, packet_);
        // EAGAIN means the encoder wants more pictures, EOF that it has been flushed and is empty.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) Fail("libx264 failed");
        AvPacketIn in;
        // The bytes are borrowed and no owner is set, so the output has to copy what it keeps: the
        // next turn of the loop unreferences packet_.
        in.data = packet_->data;
        in.size = static_cast<size_t>(packet_->size);
        in.pts = packet_->pts;
        in.dts = packet_->dts;
        in.duration = packet_->duration;
        in.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        output_.Write(track_, in);
        ++summary_->packets;
    }
}

// The order matters: the decoder's last pictures must reach the encoder before the null frame ends
// its input. The missing count is taken after those pictures, so 100 packets sent and 97 pictures
// encoded give 3.
void H264VideoTrack::Finish() {
    decoder_->Drain();
    TakePictures();
    // What the decoder refused or flagged comes out as no picture, or as
    // one picture fewer later: the count is of pictures missing.
    summary_->undecodable = sent_ > encoded_ ? sent_ - encoded_ : 0;
    if (avcodec_send_frame(encoder_, nullptr) < 0) Fail("libx264 does not finish");
    WritePackets();
}

}  // namespace zrsp::remux
