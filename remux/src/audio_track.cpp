/*
 * Lays the recording's audio packets on an output track, on a time line counted in samples from
 * the output's start. Add compares a packet's time with next_ to find the gap to fill or the part
 * to cut; WriteSamples and WriteSilence then write, through the encoder if there is one, move
 * next_ on and keep the counts in the caller's summary.
 */
#include "audio_track.h"

#include <algorithm>

namespace zrsp::remux {

namespace rec = zrsp::recording;

AudioTrack::AudioTrack(AvOutput& output, int track, const rec::AudioStreamInfo& info, bool fillGaps,
                       std::unique_ptr<AacEncoder> encoder, TrackSummary* summary)
    : output_(output),
      track_(track),
      info_(info),
      fillGaps_(fillGaps),
      encoder_(std::move(encoder)),
      summary_(summary),
      bytesPerSample_(std::max<uint32_t>(1, info.BytesPerSample())) {}

void AudioTrack::Add(const rec::Packet& packet, int64_t pts, uint64_t maxSamples) {
    const uint8_t* data = packet.data;
    // Whole samples only: bytes of an incomplete last one are dropped.
    uint64_t samples = std::min<uint64_t>(packet.size / bytesPerSample_, maxSamples);
    // The first packet is measured from 0, so a late start is filled too. With next at 8000 and
    // pts at 8400, 400 samples of silence go in.
    if (fillGaps_) {
        const int64_t next = next_.value_or(0);
        if (pts > next) {
            next_ = next;
            WriteSilence(static_cast<uint64_t>(pts - next));
        }
    }
    // Nothing plays before the output's start, and no sample twice: where
    // packets overlap, the later one gives way.
    const int64_t start = std::max<int64_t>({pts, 0, next_.value_or(0)});
    const uint64_t cut = std::min<uint64_t>(static_cast<uint64_t>(start - pts), samples);
    // Counts only what earlier audio already covered, not what lies before the start: 160 samples
    // at -50 with next_ at 30 lose 80, of which 30 count as trimmed.
    if (next_ && *next_ > std::max<int64_t>(pts, 0))
        summary_->trimmedSamples +=
            std::min<uint64_t>(static_cast<uint64_t>(*next_ - std::max<int64_t>(pts, 0)), samples);
    samples -= cut;
    if (samples > 0) WriteSamples(data + cut * bytesPerSample_, samples, start, packet.owner);
}

void AudioTrack::WriteSamples(const uint8_t* data, uint64_t samples, int64_t pts,
                              const std::shared_ptr<const uint8_t>& owner) {
    summary_->samples += samples;
    next_ = pts + static_cast<int64_t>(samples);
    // The encoder numbers samples by itself from 0 and takes no pts, so times hold only if gaps
    // were filled.
    if (encoder_) {
        encoder_->Add(data, samples, [this](const AvPacketIn& p) {
            output_.Write(track_, p);
            ++summary_->packets;
        });
        return;
    }
    AvPacketIn p;
    p.data = data;
    p.size = samples * bytesPerSample_;
    p.owner = owner;
    p.pts = p.dts = pts;
    p.duration = static_cast<int64_t>(samples);
    p.key = true;
    output_.Write(track_, p);
    ++summary_->packets;
}

// Needs next_ set, as Add does before the call.
void AudioTrack::WriteSilence(uint64_t samples) {
    summary_->silenceSamples += samples;
    if (encoder_) {
        // In the copying branch WriteSamples does this and moves next_.
        summary_->samples += samples;
        *next_ += static_cast<int64_t>(samples);
        encoder_->AddSilence(samples, [this](const AvPacketIn& p) {
            output_.Write(track_, p);
            ++summary_->packets;
        });
        return;
    }
    // In pieces of a second at most, all from one buffer.
    const uint64_t piece = std::max<uint32_t>(1, info_.sampleRate);
    if (silence_.empty())
        silence_.assign(piece * bytesPerSample_, rec::AudioSilenceByte(info_.codec));
    // 20000 samples at 8000 Hz go out as 8000, 8000 and 4000.
    while (samples > 0) {
        const uint64_t n = std::min(samples, piece);
        WriteSamples(silence_.data(), n, *next_);
        samples -= n;
    }
}

// Copied samples are already written; only an encoder holds some back.
void AudioTrack::Finish() {
    if (encoder_)
        encoder_->Finish([this](const AvPacketIn& p) {
            output_.Write(track_, p);
            ++summary_->packets;
        });
}

}  // namespace zrsp::remux
