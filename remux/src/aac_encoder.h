// Audio for MP4, which carries neither G.711 nor raw PCM: the samples
// decoded to floating point and encoded with libavcodec's own AAC encoder,
// in frames of 1024 samples. Silence goes in like any other samples.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "av_output.h"
#include "zrsp/recording_types.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zrsp::remux {

class AacEncoder {
public:
    using PacketOut = std::function<void(const AvPacketIn&)>;

    // Throws Error (kUsage) for a sample rate AAC does not know.
    AacEncoder(zrsp::recording::AudioCodec codec, uint32_t sampleRate, uint32_t channels);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    const AVCodecParameters* parameters() const { return parameters_; }
    zrsp::recording::Rational timeBase() const { return {1, sampleRate_}; }

    // `samples` per channel, interleaved, in the source codec.
    void Add(const uint8_t* data, uint64_t samples, const PacketOut& out);
    void AddSilence(uint64_t samples, const PacketOut& out);
    // The last partial frame and what the encoder holds.
    void Finish(const PacketOut& out);

private:
    float Sample(const uint8_t* data, size_t index) const;
    void SendFrame(const PacketOut& out);
    void Drain(const PacketOut& out);

    zrsp::recording::AudioCodec codec_;
    uint32_t sampleRate_, channels_;
    float table_[256] = {};  // 8-bit codes to samples
    AVCodecContext* context_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int filled_ = 0;          // samples in the frame being filled
    int64_t nextPts_ = 0;     // of that frame
};

}  // namespace zrsp::remux
