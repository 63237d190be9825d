/*
 * Turns G.711 or PCM bytes into AAC packets. The constructor builds the decoding table, settles
 * the encoding rate and opens libavcodec's encoder. Add and AddSilence fill input_ a chunk at a
 * time; Push hands the chunk to Store, by way of Resample where the rates differ. Store collects
 * samples into one reused frame, and SendFrame submits it and drains the finished packets to the
 * caller's callback. Finish comes last, as the encoder takes no samples after it.
 */
#include "aac_encoder.h"

#include <algorithm>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
// G.711 expansion to 16-bit linear samples (ITU-T G.711).
int MulawToLinear(uint8_t code) {
    // Mu-law codes are stored inverted. 0xFF becomes 0x00 and gives 0x84 - 0x84 = 0; 0x00 becomes
    // 0xFF and gives 0x84 - (252 << 7) = -32124.
    code = static_cast<uint8_t>(~code);
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return (code & 0x80) ? 0x84 - t : t - 0x84;
}

int AlawToLinear(uint8_t code) {
    // A-law has every other bit inverted, and here a set sign bit means positive. 0xD5 becomes
    // 0x80 and gives 8, 0x55 becomes 0 and gives -8: no code decodes to zero.
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    const int segment = (code & 0x70) >> 4;
    // Segments 0 and 1 share a step of 16, so segment 1 is not shifted either. The added 8 is half
    // a step; 0x108 is that plus the implied leading bit.
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return (code & 0x80) ? t : -t;
}

// Samples decoded per step, before the resampler.
constexpr int kChunk = 1024;

// Enough for speech at 8 kHz, no more than AAC needs for music.
int64_t BitRate(uint32_t sampleRate, uint32_t channels) {
    // Three bits per sample and channel within the limits: 8000 Hz mono gets 24000 bit/s, 48000 Hz
    // stereo gets 2 * 128000.
    return static_cast<int64_t>(channels) *
           std::clamp<int64_t>(int64_t{sampleRate} * 3, 16000, 128000);
}
}  // namespace

AacEncoder::AacEncoder(rec::AudioCodec codec, uint32_t sampleRate, uint32_t channels)
    : codec_(codec), channels_(std::max<uint32_t>(1, channels)) {
    // Each 8-bit code is decoded once here, so that Sample needs just a lookup. For 16-bit PCM the
    // table stays zero and Sample does not use it.
    for (int code = 0; code < 256; ++code) {
        int linear = 0;
        switch (codec) {
        case rec::AudioCodec::kPcmMulaw: linear = MulawToLinear(static_cast<uint8_t>(code)); break;
        case rec::AudioCodec::kPcmAlaw: linear = AlawToLinear(static_cast<uint8_t>(code)); break;
        // Unsigned with its middle at 128: code 0 gives -32768, 128 gives 0, 255 gives 32512.
        case rec::AudioCodec::kPcmU8: linear = (code - 128) * 256; break;
        case rec::AudioCodec::kPcmS16le: break;
        }
        table_[code] = static_cast<float>(linear) / 32768.0f;
    }
    // By name, because a lookup by codec id could return another AAC encoder, with other sample
    // formats.
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (encoder == nullptr)
        throw rec::Error(rec::ErrorKind::kInternal, "libavcodec has no AAC encoder");
    if (channels_ > 8)
        throw rec::Error(rec::ErrorKind::kUsage,
                         "AAC carries at most 8 channels, not " + std::to_string(channels_));
    // The rate AAC knows that is nearest above the recording's (4000 and
    // 20000 Hz are not among them: resampled to 8000 and 22050), else the
    // highest; not 7350 Hz, which few decoders take.
    uint32_t rate = 0, highest = 0;
    // The list ends in 0, and no order is assumed: the smallest rate not below the recording's
    // wins, so 11000 Hz gives 11025.
    for (const int* r = encoder->supported_samplerates; r && *r != 0; ++r) {
        const uint32_t known = static_cast<uint32_t>(*r);
        if (known == 7350) continue;
        highest = std::max(highest, known);
        if (known >= sampleRate && (rate == 0 || known < rate)) rate = known;
    }
    if (encoder->supported_samplerates == nullptr) rate = sampleRate;
    // The recording's rate is above all known ones: it is resampled down.
    if (rate == 0) rate = highest;
    encodedRate_ = rate;
    context_ = avcodec_alloc_context3(encoder);
    if (context_ == nullptr) throw std::bad_alloc();
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->sample_rate = static_cast<int>(encodedRate_);
    av_channel_layout_default(&context_->ch_layout, static_cast<int>(channels_));
    context_->bit_rate = BitRate(encodedRate_, channels_);
    // One tick per sample, so nextPts_ can simply count samples.
    context_->time_base = AVRational{1, static_cast<int>(encodedRate_)};
    // The global header puts the AAC configuration into extradata, where MP4 wants it, instead of
    // into the packets.
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    // Opening sets frame_size and extradata, so the parameters and the frame can only be set up
    // after it.
    if (avcodec_open2(context_, encoder, nullptr) < 0) {
        avcodec_free_context(&context_);
        throw rec::Error(rec::ErrorKind::kInternal,
                         "cannot open the AAC encoder for " + std::to_string(encodedRate_) + " Hz");
    }
    if (encodedRate_ != sampleRate) {
        if (swr_alloc_set_opts2(&resampler_, &context_->ch_layout, AV_SAMPLE_FMT_FLTP,
                                static_cast<int>(encodedRate_), &context_->ch_layout,
                                AV_SAMPLE_FMT_FLTP, static_cast<int>(sampleRate), 0, nullptr) < 0 ||
            swr_init(resampler_) < 0)
            throw rec::Error(rec::ErrorKind::kInternal,
                             "cannot resample " + std::to_string(sampleRate) + " Hz audio");
    }
    input_.assign(channels_, std::vector<float>(kChunk));
    parameters_ = avcodec_parameters_alloc();
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!parameters_ || !frame_ || !packet_) throw std::bad_alloc();
    avcodec_parameters_from_context(parameters_, context_);
    frame_->format = AV_SAMPLE_FMT_FLTP;
    // av_frame_get_buffer sizes the planes by this, the format and the layout, so all three are
    // set first.
    frame_->nb_samples = context_->frame_size;
    frame_->sample_rate = context_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) throw std::bad_alloc();
}

AacEncoder::~AacEncoder() {
    swr_free(&resampler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_parameters_free(&parameters_);
    avcodec_free_context(&context_);
}

// `index` counts single values across the channels, not samples per channel.
float AacEncoder::Sample(const uint8_t* data, size_t index) const {
    if (codec_ != rec::AudioCodec::kPcmS16le) return table_[data[index]];
    // Put together from bytes, low one first, so neither alignment nor the host's byte order
    // matters: 00 80 gives -32768, that is -1.0.
    const int16_t value = static_cast<int16_t>(data[2 * index] | data[2 * index + 1] << 8);
    return static_cast<float>(value) / 32768.0f;
}

void AacEncoder::Add(const uint8_t* data, uint64_t samples, const PacketOut& out) {
    for (uint64_t done = 0; done < samples;) {
        const int n = static_cast<int>(std::min<uint64_t>(samples - done, kChunk));
        // Interleaved to planar: in stereo, sample 3 of channel 1 is value 7.
        for (int s = 0; s < n; ++s)
            for (uint32_t c = 0; c < channels_; ++c)
                input_[c][static_cast<size_t>(s)] = Sample(data, (done + s) * channels_ + c);
        Push(n, out);
        done += static_cast<uint64_t>(n);
    }
}

// The planes are cleared once for all chunks, as Push only reads them; Add overwrites them later.
void AacEncoder::AddSilence(uint64_t samples, const PacketOut& out) {
    for (auto& plane : input_) std::fill(plane.begin(), plane.end(), 0.0f);
    for (uint64_t done = 0; done < samples;) {
        const int n = static_cast<int>(std::min<uint64_t>(samples - done, kChunk));
        Push(n, out);
        done += static_cast<uint64_t>(n);
    }
}

void AacEncoder::Push(int samples, const PacketOut& out) {
    std::vector<const float*> in(channels_);
    for (uint32_t c = 0; c < channels_; ++c) in[c] = input_[c].data();
    if (!resampler_) {
        Store(in.data(), samples, out);
        return;
    }
    Resample(reinterpret_cast<const uint8_t**>(in.data()), samples, out);
}

// `samples` at the recording's rate through the resampler (none: what it
// still holds), and on to the encoder at its rate.
void AacEncoder::Resample(const uint8_t** in, int samples, const PacketOut& out) {
    for (;;) {
        // An upper bound that includes what the resampler holds back, so one conversion takes all
        // the input.
        const int room = swr_get_out_samples(resampler_, samples);
        if (room <= 0) return;
        if (resampled_.size() != channels_ || resampled_[0].size() < static_cast<size_t>(room))
            resampled_.assign(channels_, std::vector<float>(static_cast<size_t>(room)));
        std::vector<uint8_t*> planes(channels_);
        for (uint32_t c = 0; c < channels_; ++c)
            planes[c] = reinterpret_cast<uint8_t*>(resampled_[c].data());
        const int got = swr_convert(resampler_, planes.data(), room, in, samples);
        if (got < 0) throw rec::Error(rec::ErrorKind::kInternal, "the resampler failed");
        std::vector<const float*> done(channels_);
        for (uint32_t c = 0; c < channels_; ++c) done[c] = resampled_[c].data();
        Store(done.data(), got, out);
        // Input is used up in one pass. Without input the loop goes on until the resampler has
        // nothing left.
        if (in != nullptr || got == 0) return;
    }
}

void AacEncoder::Store(const float* const* planes, int samples, const PacketOut& out) {
    for (int done = 0; done < samples;) {
        // The encoder may still hold the frame sent last.
        if (filled_ == 0 && av_frame_make_writable(frame_) < 0) throw std::bad_alloc();
        // Frames and chunks need not line up: with 600 of 1024 filled, a chunk of 1024 gives 424
        // to this frame and 600 to the next.
        const int n = std::min(samples - done, frame_->nb_samples - filled_);
        for (uint32_t c = 0; c < channels_; ++c)
            std::memcpy(reinterpret_cast<float*>(frame_->extended_data[c]) + filled_,
                        planes[c] + done, static_cast<size_t>(n) * sizeof(float));
        filled_ += n;
        done += n;
        if (filled_ == frame_->nb_samples) SendFrame(out);
    }
}

void AacEncoder::SendFrame(const PacketOut& out) {
    const int full = frame_->nb_samples;
    // Only the last frame may be short. The full size is put back before the error check, since
    // Store reads it as the frame's capacity.
    frame_->nb_samples = filled_;
    frame_->pts = nextPts_;
    const int sent = avcodec_send_frame(context_, frame_);
    frame_->nb_samples = full;
    if (sent < 0) throw rec::Error(rec::ErrorKind::kInternal, "the AAC encoder refused samples");
    nextPts_ += filled_;
    filled_ = 0;
    // Emptied after each frame, so that the encoder has room for the next one.
    Drain(out);
}

void AacEncoder::Drain(const PacketOut& out) {
    for (;;) {
        const int got = avcodec_receive_packet(context_, packet_);
        // EAGAIN means the encoder wants more samples, EOF that it is flushed; neither is a
        // failure.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) throw rec::Error(rec::ErrorKind::kInternal, "the AAC encoder failed");
        AvPacketIn p;
        p.data = packet_->data;
        p.size = static_cast<size_t>(packet_->size);
        p.pts = packet_->pts;
        p.dts = packet_->dts;
        p.duration = packet_->duration;
        p.key = true;
        // The bytes belong to packet_ and are released right after, so the callback must write or
        // copy them before it returns.
        out(p);
        av_packet_unref(packet_);
    }
}

// The order follows the samples: the resampler's rest may fill frames, then the partial frame
// goes, then a null frame tells the encoder to give up what it holds.
void AacEncoder::Finish(const PacketOut& out) {
    if (resampler_) Resample(nullptr, 0, out);
    if (filled_ > 0) SendFrame(out);
    if (avcodec_send_frame(context_, nullptr) < 0)
        throw rec::Error(rec::ErrorKind::kInternal, "the AAC encoder failed");
    Drain(out);
}

}  // namespace zrsp::remux
