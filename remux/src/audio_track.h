// One audio stream of the recording as an output track. Packets keep their
// times: in Matroska each block says when it plays. MOV and MP4 place audio
// by its sample count alone, so there a gap in the packets' times is filled
// with silence (the codec's own silence code), so that every sample plays
// at its time. Where packets overlap, the overlap is cut off.
// For MP4 the samples go through the AAC encoder.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "aac_encoder.h"
#include "av_output.h"
#include "zrsp/recording_types.h"
#include "zrsp/remux.h"

namespace zrsp::remux {

class AudioTrack {
public:
    // `encoder` null: the samples are copied.
    AudioTrack(AvOutput& output, int track, const zrsp::recording::AudioStreamInfo& info,
               bool fillGaps, std::unique_ptr<AacEncoder> encoder, TrackSummary* summary);

    // A packet whose first sample plays at `pts` (samples from the output's
    // start); at most `maxSamples` of it are written (the end of a range).
    void Add(const zrsp::recording::Packet& packet, int64_t pts, uint64_t maxSamples);
    void Finish();

private:
    // `owner`: what keeps `data` alive, where it is the recording's.
    void WriteSamples(const uint8_t* data, uint64_t samples, int64_t pts,
                      const std::shared_ptr<const uint8_t>& owner = nullptr);
    void WriteSilence(uint64_t samples);

    AvOutput& output_;
    int track_;
    zrsp::recording::AudioStreamInfo info_;
    bool fillGaps_;
    std::unique_ptr<AacEncoder> encoder_;
    TrackSummary* summary_;
    uint32_t bytesPerSample_;
    std::optional<int64_t> next_;  // where the next sample goes
    std::vector<uint8_t> silence_;
};

}  // namespace zrsp::remux
