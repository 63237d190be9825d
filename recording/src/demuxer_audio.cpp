// Audio packets: their stream (a new one whenever the parameters change),
// their codec (8-bit samples told from the samples) and their times.
//
// Audio frames carry no time: pts count the samples, from an anchor on the
// video's clock. Recorders start sound and picture together, so the first
// audio of the recording, and of every stretch after a gap, starts with that
// stretch's first video frame; audio that comes before that frame waits for
// it (held, its bytes copied). Where audio lies in the stream is only a
// coarse check of its clock: the bytes around it can carry many frames (a
// 1024-byte block of a still scene carries ten). How far the sample clock
// strays beyond that is measured, and where it fell behind by more than two
// frame intervals the audio is anchored anew. Format 5 audio is also held to
// the block second in front of it, which can be a second off (it is taken at
// a point of the stream the recorder does not tell). Damaged frames of known
// length keep their slot.
#include <algorithm>

#include "block_clock.h"
#include "demuxer_core.h"
#include "time_math.h"

namespace zrsp::recording {

namespace {
constexpr int64_t kHoldLimitUs = 2 * kMicrosPerSecond;
constexpr size_t kHoldLimitPackets = 512;
constexpr int32_t kEightBitEncoding = 7;

int64_t SamplesToUs(uint64_t samples, uint32_t rate) {
    return Rescale(static_cast<int64_t>(samples), kMicrosPerSecond, rate);
}
}  // namespace

bool Demuxer::Core::CodecPending(int audioIndex) const {
    if (audioIndex < 0) return false;
    return guessers_[static_cast<size_t>(t_.audio[static_cast<size_t>(audioIndex)].stream)]
        .has_value();
}

int Demuxer::Core::AudioStreamFor(const FrameInfo& r) {
    if (t_.currentAudio >= 0) {
        const AudioStreamInfo& now =
            streams_[static_cast<size_t>(t_.audio[static_cast<size_t>(t_.currentAudio)].stream)]
                .audio;
        if (now.encoding == r.encoding && static_cast<int32_t>(now.sampleRate) == r.sampleRate &&
            static_cast<int32_t>(now.bitsPerSample) == r.bitsPerSample)
            return t_.currentAudio;
        // The run of the old parameters is over: its codec is decided with
        // what it has.
        DecideCodec(t_.currentAudio, true);
    }
    StreamInfo info;
    info.type = MediaType::kAudio;
    AudioStreamInfo& a = info.audio;
    a.encoding = r.encoding;
    a.sampleRate = r.sampleRate > 0 ? static_cast<uint32_t>(r.sampleRate) : 8000;
    a.channels = r.audioChannels > 0 ? static_cast<uint32_t>(r.audioChannels) : 1;
    a.bitsPerSample = r.bitsPerSample == 8 ? 8 : 16;
    bool guessing = false;
    if (a.bitsPerSample == 8) {
        if (options_.eightBitCodec && *options_.eightBitCodec != AudioCodec::kPcmS16le) {
            a.codec = *options_.eightBitCodec;
            a.decision = CodecDecision::kOverridden;
        } else {
            a.codec = AudioCodec::kPcmMulaw;
            a.decision = CodecDecision::kGuessed;
            a.confidence = 0;
            guessing = true;
        }
    } else {
        a.codec = AudioCodec::kPcmS16le;
        a.decision =
            r.encoding == kEightBitEncoding ? CodecDecision::kOverridden : CodecDecision::kStated;
    }
    info.timeBase = {1, a.sampleRate};
    const int stream = AddStream(std::move(info), !guessing);
    // A stream the scan found again after a seek keeps the codec it decided.
    if (guessing && !announced_[static_cast<size_t>(stream)])
        guessers_[static_cast<size_t>(stream)].emplace();

    AudioTiming timing;
    timing.stream = stream;
    if (t_.currentAudio >= 0 && !t_.audioAnchorWanted) {
        // The new run follows the old one without a break.
        const AudioTiming& old = t_.audio[static_cast<size_t>(t_.currentAudio)];
        if (old.anchored) {
            const uint32_t oldRate = streams_[static_cast<size_t>(old.stream)].audio.sampleRate;
            const int64_t endUs =
                SamplesToUs(static_cast<uint64_t>(old.anchor) + old.samples, oldRate);
            timing.anchor = Rescale(endUs, a.sampleRate, kMicrosPerSecond);
            timing.anchored = true;
        }
    }
    t_.audio.push_back(timing);
    t_.currentAudio = static_cast<int>(t_.audio.size()) - 1;
    return t_.currentAudio;
}

void Demuxer::Core::DecideCodec(int audioIndex, bool force) {
    if (audioIndex < 0) return;
    const int stream = t_.audio[static_cast<size_t>(audioIndex)].stream;
    std::optional<EightBitCodecGuesser>& guesser = guessers_[static_cast<size_t>(stream)];
    if (!guesser || (!force && !guesser->Ready())) return;
    const CodecGuess guess = guesser->Result();
    AudioStreamInfo& a = streams_[static_cast<size_t>(stream)].audio;
    a.codec = guess.codec;
    a.confidence = guess.confidence;
    guesser.reset();
    Announce(stream);
}

void Demuxer::Core::TimeAudio(Held* h) {
    AudioTiming& a = t_.audio[static_cast<size_t>(h->audio)];
    const uint32_t rate = streams_[static_cast<size_t>(a.stream)].audio.sampleRate;
    Packet& p = h->packet;
    p.pts = a.anchor + static_cast<int64_t>(a.samples);
    p.dts = p.pts;
    a.samples += p.samples + h->skipSamples;
    p.timeUs = SamplesToUs(static_cast<uint64_t>(p.pts), rate);
    if (clock_ != ClockSource::kNone) p.utcUs = p.timeUs + t_.utcOffsetUs;
    h->timed = true;
    a.started = true;
}

void Demuxer::Core::AnchorAudio(int64_t timeUs) {
    if (!t_.originSet) {
        // Audio before any video: the recording starts with it. Framings
        // whose frames tell no time of day (neither stamps nor time codes)
        // take the caller's start from here, so that a recording of audio
        // alone has its wall clock too.
        if (!clockDecided_ && options_.startUtcUs && !framing_.ownClock &&
            !framing_.timeCodeClock) {
            clockDecided_ = true;
            clock_ = ClockSource::kCaller;
        }
        t_.originSet = true;
        t_.originUtcUs = options_.startUtcUs.value_or(0);
        t_.utcOffsetUs = t_.originUtcUs;
        timeUs = 0;
    }
    int64_t cursorUs = timeUs;
    t_.placement.Forget();
    for (Held& h : held_) {
        if (h.timed) continue;
        AudioTiming& a = t_.audio[static_cast<size_t>(h.audio)];
        const uint32_t rate = streams_[static_cast<size_t>(a.stream)].audio.sampleRate;
        if (!a.anchored) {
            // Anchored anew (after a gap, or where format 5's block time
            // disagrees): later, never back over samples already timed.
            int64_t anchor = Rescale(cursorUs, rate, kMicrosPerSecond);
            if (a.started) anchor = std::max(anchor, a.anchor + static_cast<int64_t>(a.samples));
            a.anchor = anchor;
            a.samples = 0;
            a.anchored = true;
            a.started = true;
        }
        TimeAudio(&h);
        cursorUs = SamplesToUs(static_cast<uint64_t>(a.anchor) + a.samples, rate);
    }
    t_.audioAnchorWanted = false;
}

void Demuxer::Core::EmitAudio(Held* h) {
    if (h->skipSamples > 0 && h->packet.samples == 0) return;  // a slot only
    Packet& p = h->packet;
    Announce(p.stream);
    segments_.Ensure(p.timeUs, p.utcUs, p.offset);
    p.segment = segments_.current();
    const uint32_t rate = streams_[static_cast<size_t>(p.stream)].audio.sampleRate;
    ++stats_.audioFrames;
    stats_.audioBytes += p.size;
    segments_.Count(p, SamplesToUs(p.samples, rate));
    EmitPacket(p, std::move(h->bytes));
}

void Demuxer::Core::ReleaseAudio(bool force) {
    while (!held_.empty()) {
        Held& h = held_.front();
        if (!h.timed) {
            if (!force) break;
            AnchorAudio(t_.haveVideoClock ? t_.videoClockUs : segments_.endUs());
        }
        if (CodecPending(h.audio)) {
            if (!force) break;
            DecideCodec(h.audio, true);
        }
        const uint32_t rate = streams_[static_cast<size_t>(h.packet.stream)].audio.sampleRate;
        heldSamplesUs_ -= std::min<uint64_t>(
            heldSamplesUs_, static_cast<uint64_t>(SamplesToUs(h.packet.samples, rate)));
        EmitAudio(&h);
        held_.pop_front();
    }
    if (held_.empty()) heldSamplesUs_ = 0;
}

void Demuxer::Core::OnAudio(const LibraryFrame& f) {
    stats_.bytesInFrames += f.inputBytes;
    // Format 1: bytes in front of the first block and behind its samples
    // are the video's (the headers of a key frame the splitter did not see).
    if (f.leading && f.leadingSize > 0) {
        const size_t at = headers_.ReadLeading(f.leading, f.leadingSize);
        if (at < f.leadingSize) {
            headers_.Owe(f.leading + at, f.leadingSize - at,
                         f.offset && *f.offset >= f.leadingSize - at
                             ? std::optional<uint64_t>(*f.offset - (f.leadingSize - at))
                             : std::nullopt);
            // in no frame of the library's, but written with the video
            stats_.bytesInFrames += f.leadingSize - at;
        }
    }
    if (f.trailingSize > 0) {
        headers_.OweMore(
            f.trailing, f.trailingSize,
            f.offset ? std::optional<uint64_t>(
                           *f.offset + static_cast<uint64_t>(f.trailing - f.record->frameData))
                     : std::nullopt);
    }
    // Whole samples only: a byte left over (an odd length of 16-bit audio)
    // would shift every sample behind it. A frame without a whole sample
    // has nothing to play: no packet, and no new stream for what it states.
    const FrameInfo& r = *f.record;
    const size_t sampleBytes = (r.bitsPerSample == 8 ? 1u : 2u) *
                               (r.audioChannels > 0 ? static_cast<size_t>(r.audioChannels) : 1u);
    const size_t size = f.size / sampleBytes * sampleBytes;
    if (size == 0) return;
    const int audio = AudioStreamFor(r);
    AudioTiming& a = t_.audio[static_cast<size_t>(audio)];
    const StreamInfo& info = streams_[static_cast<size_t>(a.stream)];
    const uint32_t rate = info.audio.sampleRate;

    if (a.anchored && !t_.audioAnchorWanted && f.blockUtcSeconds &&
        clock_ == ClockSource::kRecorder) {
        // The block in front states the second the audio lies in, give or
        // take a second: beyond that the recorder paused or its clock
        // stepped, and the audio waits for the video of the new stretch.
        const int64_t predicted =
            SamplesToUs(static_cast<uint64_t>(a.anchor) + a.samples, rate) + t_.utcOffsetUs;
        if (BlockSecondDisagrees(predicted, *f.blockUtcSeconds, FrameIntervalUs())) {
            t_.audioAnchorWanted = true;
            t_.stretchKnown = false;
            for (AudioTiming& any : t_.audio) any.anchored = false;
        }
    }
    t_.placement.Audio();
    if (guessers_[static_cast<size_t>(a.stream)]) {
        guessers_[static_cast<size_t>(a.stream)]->Add(f.data, size);
        DecideCodec(audio, false);
    }

    Held h;
    h.audio = audio;
    Packet& p = h.packet;
    p.stream = a.stream;
    p.type = MediaType::kAudio;
    p.data = f.data;
    p.size = size;
    p.samples = static_cast<uint32_t>(size / std::max<uint32_t>(1, info.audio.BytesPerSample()));
    p.duration = p.samples;
    p.offset = f.offset;
    p.flags = kPacketKey | (t_.audioDropPending ? kPacketDropped : 0u);
    t_.audioDropPending = false;
    if (f.partial) NoteTruncated(&p, f);
    const bool anchorNow = t_.audioAnchorWanted && t_.stretchKnown;
    if (a.anchored && !t_.audioAnchorWanted) {
        TimeAudio(&h);
        CheckAudioPosition(&h);
    }
    t_.lastWasAudio = h.timed;
    if (h.timed) t_.lastAudioUs = p.timeUs;

    if (h.timed && held_.empty() && !CodecPending(audio)) {
        EmitAudio(&h);  // the library's bytes, as they are
        return;
    }
    h.bytes.assign(f.data, f.data + size);
    p.data = h.bytes.data();
    heldSamplesUs_ += static_cast<uint64_t>(SamplesToUs(p.samples, rate));
    held_.push_back(std::move(h));
    if (anchorNow) {
        AnchorAudio(t_.stretchStartUs);
        Held& timed = held_.back();
        t_.lastWasAudio = true;
        t_.lastAudioUs = timed.packet.timeUs;
        t_.placement.Timed(timed.packet.timeUs);
        ReleaseAudio(false);
    }
    if (held_.size() > kHoldLimitPackets || heldSamplesUs_ > static_cast<uint64_t>(kHoldLimitUs)) {
        // No video for a long while: the audio goes on by itself.
        for (size_t k = 0; k < t_.audio.size(); ++k) DecideCodec(static_cast<int>(k), true);
        ReleaseAudio(true);
    }
}

void Demuxer::Core::DamagedAudioSlot(const LibraryFrame& f) {
    const FrameInfo& r = *f.record;
    if (t_.currentAudio < 0 || r.frameData == nullptr) return;
    const AudioTiming& a = t_.audio[static_cast<size_t>(t_.currentAudio)];
    const AudioStreamInfo& now = streams_[static_cast<size_t>(a.stream)].audio;
    if (now.encoding != r.encoding || static_cast<int32_t>(now.sampleRate) != r.sampleRate) return;
    // The header's length stands: the frame's samples keep their time. A
    // frame cut from a bare stream has no header of its own to state it.
    if (r.payloadData == nullptr || r.payloadData <= r.frameData) return;
    const size_t header = static_cast<size_t>(r.payloadData - r.frameData);
    if (r.frameLength <= header) return;
    KeepAudioSlot((r.frameLength - header) / std::max<uint32_t>(1, now.BytesPerSample()));
}

void Demuxer::Core::LostAudioSlot(uint64_t payloadBytes) {
    // Format 5 audio frames the library left out (a damaged one is not
    // handed out): their samples, in the parameters of the run they lie in.
    if (t_.currentAudio < 0 || payloadBytes == 0) return;
    const AudioTiming& a = t_.audio[static_cast<size_t>(t_.currentAudio)];
    KeepAudioSlot(
        payloadBytes /
        std::max<uint32_t>(1, streams_[static_cast<size_t>(a.stream)].audio.BytesPerSample()));
}

void Demuxer::Core::KeepAudioSlot(uint64_t samples) {
    const AudioTiming& a = t_.audio[static_cast<size_t>(t_.currentAudio)];
    if (a.anchored && !t_.audioAnchorWanted && held_.empty()) {
        t_.audio[static_cast<size_t>(t_.currentAudio)].samples += samples;
        return;
    }
    Held h;
    h.audio = t_.currentAudio;
    h.packet.stream = a.stream;
    h.packet.type = MediaType::kAudio;
    h.skipSamples = samples;
    if (a.anchored && !t_.audioAnchorWanted) TimeAudio(&h);
    held_.push_back(std::move(h));
    if (t_.audioAnchorWanted && t_.stretchKnown) {
        AnchorAudio(t_.stretchStartUs);
        ReleaseAudio(false);
    }
}

void Demuxer::Core::CheckAudioPosition(Held* h) {
    if (!t_.stretchKnown) return;  // audio in front of the stretch's video: its place says nothing
    Packet& p = h->packet;
    AudioTiming& a = t_.audio[static_cast<size_t>(h->audio)];
    const uint32_t rate = streams_[static_cast<size_t>(a.stream)].audio.sampleRate;
    const int64_t endUs = SamplesToUs(static_cast<uint64_t>(p.pts) + p.samples, rate);
    int64_t beyond = 0;
    const std::optional<int64_t> earliestUs = t_.placement.earliestEndUs();
    if (earliestUs && endUs < *earliestUs) {
        beyond = *earliestUs - endUs;
        if (beyond > 2 * FrameIntervalUs()) {
            // The sample clock fell behind where the audio lies (samples the
            // recorder lost): the audio goes on from its place.
            a.anchor = Rescale(*earliestUs, rate, kMicrosPerSecond);
            a.samples = 0;
            TimeAudio(h);
            ++stats_.audioReanchors;
        }
    }
    stats_.audioDriftUs = std::max(stats_.audioDriftUs, beyond);
    t_.placement.Timed(p.timeUs);
}

void Demuxer::Core::AudioPositionBeforeVideo(int64_t clockUs) {
    // Audio written before this frame started no later than it: how far it
    // ran ahead is told. It cannot be moved back over samples already
    // timed, so it is not anchored anew.
    const std::optional<int64_t> aheadUs = t_.placement.Video(clockUs, FrameIntervalUs());
    if (aheadUs && t_.stretchKnown) stats_.audioDriftUs = std::max(stats_.audioDriftUs, *aheadUs);
}

}  // namespace zrsp::recording
