#include "aac_encoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
// G.711 expansion to 16-bit linear samples (ITU-T G.711).
int MulawToLinear(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return (code & 0x80) ? 0x84 - t : t - 0x84;
}

int AlawToLinear(uint8_t code) {
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    const int segment = (code & 0x70) >> 4;
    if (segment == 0) t += 8;
    else t = (t + 0x108) << (segment - 1);
    return (code & 0x80) ? t : -t;
}

// Enough for speech at 8 kHz, no more than AAC needs for music.
int64_t BitRate(uint32_t sampleRate, uint32_t channels) {
    return static_cast<int64_t>(channels) * std::clamp<int64_t>(int64_t{sampleRate} * 3, 16000, 128000);
}
}  // namespace

AacEncoder::AacEncoder(rec::AudioCodec codec, uint32_t sampleRate, uint32_t channels)
    : codec_(codec), sampleRate_(sampleRate), channels_(std::max<uint32_t>(1, channels)) {
    for (int code = 0; code < 256; ++code) {
        int linear = 0;
        switch (codec) {
        case rec::AudioCodec::kPcmMulaw: linear = MulawToLinear(static_cast<uint8_t>(code)); break;
        case rec::AudioCodec::kPcmAlaw: linear = AlawToLinear(static_cast<uint8_t>(code)); break;
        case rec::AudioCodec::kPcmU8: linear = (code - 128) * 256; break;
        case rec::AudioCodec::kPcmS16le: break;
        }
        table_[code] = static_cast<float>(linear) / 32768.0f;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (encoder == nullptr) throw rec::Error(rec::ErrorKind::kInternal, "libavcodec has no AAC encoder");
    bool rateKnown = encoder->supported_samplerates == nullptr;
    for (const int* rate = encoder->supported_samplerates; rate && *rate != 0; ++rate)
        if (*rate == static_cast<int>(sampleRate)) rateKnown = true;
    if (!rateKnown)
        throw rec::Error(rec::ErrorKind::kUsage, "AAC has no sample rate of " + std::to_string(sampleRate) +
                                                      " Hz: write Matroska or MOV, or leave the audio out (--no-audio)");
    context_ = avcodec_alloc_context3(encoder);
    if (context_ == nullptr) throw std::bad_alloc();
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->sample_rate = static_cast<int>(sampleRate);
    av_channel_layout_default(&context_->ch_layout, static_cast<int>(channels_));
    context_->bit_rate = BitRate(sampleRate, channels_);
    context_->time_base = AVRational{1, static_cast<int>(sampleRate)};
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(context_, encoder, nullptr) < 0) {
        avcodec_free_context(&context_);
        throw rec::Error(rec::ErrorKind::kInternal, "cannot open the AAC encoder for " + std::to_string(sampleRate) + " Hz");
    }
    parameters_ = avcodec_parameters_alloc();
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!parameters_ || !frame_ || !packet_) throw std::bad_alloc();
    avcodec_parameters_from_context(parameters_, context_);
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->nb_samples = context_->frame_size;
    frame_->sample_rate = context_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) throw std::bad_alloc();
}

AacEncoder::~AacEncoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_parameters_free(&parameters_);
    avcodec_free_context(&context_);
}

float AacEncoder::Sample(const uint8_t* data, size_t index) const {
    if (codec_ != rec::AudioCodec::kPcmS16le) return table_[data[index]];
    const int16_t value = static_cast<int16_t>(data[2 * index] | data[2 * index + 1] << 8);
    return static_cast<float>(value) / 32768.0f;
}

void AacEncoder::Add(const uint8_t* data, uint64_t samples, const PacketOut& out) {
    for (uint64_t s = 0; s < samples; ++s) {
        for (uint32_t c = 0; c < channels_; ++c)
            reinterpret_cast<float*>(frame_->extended_data[c])[filled_] = Sample(data, s * channels_ + c);
        if (++filled_ == frame_->nb_samples) SendFrame(out);
    }
}

void AacEncoder::AddSilence(uint64_t samples, const PacketOut& out) {
    while (samples > 0) {
        const int n = static_cast<int>(std::min<uint64_t>(samples, static_cast<uint64_t>(frame_->nb_samples - filled_)));
        for (uint32_t c = 0; c < channels_; ++c)
            std::fill_n(reinterpret_cast<float*>(frame_->extended_data[c]) + filled_, n, 0.0f);
        filled_ += n;
        samples -= static_cast<uint64_t>(n);
        if (filled_ == frame_->nb_samples) SendFrame(out);
    }
}

void AacEncoder::SendFrame(const PacketOut& out) {
    if (av_frame_make_writable(frame_) < 0) throw std::bad_alloc();
    const int full = frame_->nb_samples;
    frame_->nb_samples = filled_;
    frame_->pts = nextPts_;
    const int sent = avcodec_send_frame(context_, frame_);
    frame_->nb_samples = full;
    if (sent < 0) throw rec::Error(rec::ErrorKind::kInternal, "the AAC encoder refused samples");
    nextPts_ += filled_;
    filled_ = 0;
    Drain(out);
}

void AacEncoder::Drain(const PacketOut& out) {
    for (;;) {
        const int got = avcodec_receive_packet(context_, packet_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) throw rec::Error(rec::ErrorKind::kInternal, "the AAC encoder failed");
        AvPacketIn p;
        p.data = packet_->data;
        p.size = static_cast<size_t>(packet_->size);
        p.pts = packet_->pts;
        p.dts = packet_->dts;
        p.duration = packet_->duration;
        p.key = true;
        out(p);
        av_packet_unref(packet_);
    }
}

void AacEncoder::Finish(const PacketOut& out) {
    if (filled_ > 0) SendFrame(out);
    if (avcodec_send_frame(context_, nullptr) < 0) throw rec::Error(rec::ErrorKind::kInternal, "the AAC encoder failed");
    Drain(out);
}

}  // namespace zrsp::remux
