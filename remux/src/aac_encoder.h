// Audio for MP4, which carries neither G.711 nor raw PCM: the samples
// decoded to floating point and encoded with libavcodec's own AAC encoder,
// in frames of 1024 samples. Silence goes in like any other samples. A
// sample rate AAC does not know (4000, 20000 Hz) is resampled with
// libswresample to the next one it knows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "av_output.h"
#include "zrsp/recording_types.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zrsp::remux {

class AacEncoder {
public:
    using PacketOut = std::function<void(const AvPacketIn&)>;

    // Throws Error (kUsage) for more than 8 channels.
    AacEncoder(zrsp::recording::AudioCodec codec, uint32_t sampleRate, uint32_t channels);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    const AVCodecParameters* parameters() const { return parameters_; }
    // Of the packets: the rate they are encoded at.
    zrsp::recording::Rational timeBase() const { return {1, encodedRate_}; }
    uint32_t encodedRate() const { return encodedRate_; }

    // `samples` per channel, interleaved, in the source codec.
    void Add(const uint8_t* data, uint64_t samples, const PacketOut& out);
    void AddSilence(uint64_t samples, const PacketOut& out);
    // The last partial frame and what the encoder holds.
    void Finish(const PacketOut& out);

private:
    float Sample(const uint8_t* data, size_t index) const;
    void Push(int samples, const PacketOut& out);
    void Resample(const uint8_t** in, int samples, const PacketOut& out);
    void Store(const float* const* planes, int samples, const PacketOut& out);
    void SendFrame(const PacketOut& out);
    void Drain(const PacketOut& out);

    zrsp::recording::AudioCodec codec_;
    uint32_t channels_;
    uint32_t encodedRate_ = 0;
    float table_[256] = {};  // 8-bit codes to samples
    AVCodecContext* context_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* resampler_ = nullptr;        // only where the rates differ
    std::vector<std::vector<float>> input_;  // a chunk of decoded samples, by channel
    std::vector<std::vector<float>> resampled_;
    int filled_ = 0;       // samples in the frame being filled
    int64_t nextPts_ = 0;  // of that frame
};

}  // namespace zrsp::remux
