// The remux driver: reads the recording, decides the output's tracks, and
// hands every packet to its track with its time.
//
// A muxer needs every track before its first packet, but a recording read
// front to back tells a stream only when it begins. So the first seconds are
// held until the streams that begin with the recording are known (video,
// and audio once its codec is told from the samples), and the output is
// started with those. Should a stream begin later (audio whose parameters
// change), the output is started over after a scan of the whole recording,
// where input and output allow it (a file each); otherwise that stream is
// left out with a note. A time range, or an output that cannot be started
// over, scans first. A recording is thus read once in the usual case.
#include <algorithm>
#include <deque>
#include <limits>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "aac_encoder.h"
#include "audio_track.h"
#include "av_output.h"
#include "clock_track.h"
#include "container_traits.h"
#include "joined_input.h"
#include "remux_input.h"
#ifdef ZRSP_REMUX_H264
#include "h264_video_track.h"
#else
namespace zrsp::remux {
// Built without libavfilter: Remux() refuses H.264 before any track exists.
class H264VideoTrack {
public:
    int track() const { return -1; }
    void Add(const uint8_t*, size_t, int64_t, int64_t, const std::string&) {}
    void Finish() {}
};
}  // namespace zrsp::remux
#endif
#include "time_text.h"
#include "zrsp/remux.h"
#include "zrsp/start_hold.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
constexpr int64_t kMicros = 1000000;
// Reading goes on this far past the end of a range: audio comes a little
// after the video around it.
constexpr int64_t kRangeSlackUs = 3 * kMicros;

int64_t UsToTicks(int64_t us, rec::Rational timeBase) {
    return av_rescale_q_rnd(
        us, AVRational{1, static_cast<int>(kMicros)},
        AVRational{static_cast<int>(timeBase.num), static_cast<int>(timeBase.den)},
        static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int64_t TicksToUs(int64_t ticks, rec::Rational timeBase) {
    return av_rescale_q(ticks,
                        AVRational{static_cast<int>(timeBase.num), static_cast<int>(timeBase.den)},
                        AVRational{1, static_cast<int>(kMicros)});
}

std::string StreamText(const rec::StreamInfo& s) {
    if (s.type == rec::MediaType::kVideo)
        return "video " + std::to_string(s.video.width) + "x" + std::to_string(s.video.height);
    return std::string("audio ") + rec::AudioCodecName(s.audio.codec) + " " +
           std::to_string(s.audio.sampleRate) + " Hz";
}

rec::Error RangeBeforeTheStart() {
    return rec::Error(rec::ErrorKind::kUsage, "the range ends at or before the recording's start");
}

// Thrown when a stream begins after the output was started and the output
// can be started over.
struct LateStream {};

// Where the range starts and ends, on the recording's timeline.
struct Range {
    std::optional<int64_t> startUs;
    std::optional<int64_t> endUs;
    std::optional<int64_t> endUtcUs;  // where the recording was not scanned
};

class Pass {
public:
    Pass(RemuxInput& recording, OutputSink& sink, const RemuxOptions& options, const Range& range,
         bool scanned, bool canRestart, RemuxResult& result)
        : recording_(recording),
          options_(options),
          range_(range),
          scanned_(scanned),
          canRestart_(canRestart),
          result_(result),
          traits_(TraitsOf(options.container)),
          output_(options.container, sink) {
        if (options.h264) output_.AskFaststart();
    }

    void Run() {
        if (range_.startUs) {
            // The key frame at or before the start; the output begins there.
            shiftUs_ = recording_.Seek(*range_.startUs);
        }
        HoldTheStart();
        StartOutput();
        rec::Output out;
        while (Pull(&out)) {
            if (out.type == rec::OutputType::kStream)
                OnLateStream(out.stream);
            else if (out.type == rec::OutputType::kPacket && !OnPacket(out.packet))
                break;
        }
        // Read once, the recording tells where it starts only as it comes.
        if (written_ == 0 && (range_.endUs || range_.endUtcUs)) throw RangeBeforeTheStart();
        for (auto& video : h264_)
            if (video) video->Finish();
        for (auto& audio : audio_)
            if (audio) audio->Finish();
        if (clock_) clock_->Finish();
        output_.Finish();
        result_.startUs = shiftUs_;
        result_.stats = recording_.stats();
        result_.segments = recording_.segments();
        result_.durationUs = std::max<int64_t>(0, endUs_);
    }

private:
    // The text drawn on a picture: the second its wall clock falls in, in
    // the zone asked, whose offset may change within the recording.
    std::string DrawnClock(int64_t utcUs) const {
        if (!options_.clockOffsetAt)
            return ClockText(utcUs + int64_t{options_.clockOffsetSeconds} * kMicros, true) + " " +
                   options_.clockZoneName;
        const int64_t second = utcUs >= 0 ? utcUs / kMicros : -((-utcUs + kMicros - 1) / kMicros);
        const int offset = options_.clockOffsetAt(second);
        return ClockText(utcUs + int64_t{offset} * kMicros, true) + " " + OffsetText(offset);
    }

    // Outputs of the recording, the held ones first.
    bool Pull(rec::Output* out) {
        if (!held_.empty()) {
            *out = std::move(held_.front());
            held_.pop_front();
            return true;
        }
        return recording_.Next(out);
    }

    // Reads until the streams that begin with the recording are known (all
    // of them after a scan), or the layer's limits are reached. The creation
    // time is the wall clock of the earliest packet held.
    void HoldTheStart() {
        rec::StartHold::Wanted wanted;
        wanted.allKnown = scanned_;
        wanted.audio = options_.audio;
        rec::StartHold hold(wanted);
        rec::Output out;
        while (!hold.ready() && recording_.Next(&out)) hold.Add(out, recording_.streams());
        held_ = std::move(hold.held());
        creationUtcUs_ = hold.earliestUtcUs();
    }

    bool DateKnown() const {
        switch (recording_.clockSource()) {
        case rec::ClockSource::kRecorder:
        case rec::ClockSource::kCaller: return true;
        case rec::ClockSource::kTimeCode: return options_.recording.demux.startUtcUs.has_value();
        case rec::ClockSource::kNone: break;
        }
        return false;
    }

    void StartOutput() {
        const std::vector<rec::StreamInfo>& streams = recording_.streams();
        trackOf_.assign(streams.size(), -1);
        // Audio tracks keep a pointer to their summary.
        result_.tracks.reserve(streams.size() + 1);
        // Video first, as players expect.
        for (const rec::StreamInfo& s : streams)
            if (s.type == rec::MediaType::kVideo) AddTrack(s);
        for (const rec::StreamInfo& s : streams)
            if (s.type != rec::MediaType::kVideo) AddTrack(s);
        if (result_.tracks.empty()) {
            const bool audioLeftOut = std::any_of(
                streams.begin(), streams.end(),
                [](const rec::StreamInfo& s) { return s.type == rec::MediaType::kAudio; });
            throw rec::Error(
                rec::ErrorKind::kFormat,
                recording_.name() + (audioLeftOut ? " holds audio alone, and the audio is left out"
                                                  : " holds no frame to write"));
        }
        if (options_.clockTrack) {
            if (recording_.clockSource() == rec::ClockSource::kNone) {
                result_.notes.push_back(
                    "no clock track: the recording carries no wall clock (give its start time)");
            } else {
                clockStream_ = output_.AddClockText();
                TrackSummary t;
                t.kind = "subtitle";
                t.codec = traits_.clockTextCodec;
                result_.tracks.push_back(t);
                clockSummary_ = result_.tracks.size() - 1;
                clock_.emplace(DateKnown(), [this](const std::string& text, int64_t startUs,
                                                   int64_t durationUs) {
                    output_.WriteText(clockStream_, text, startUs, durationUs);
                    ++result_.tracks[clockSummary_].packets;
                });
            }
        }
        if (DateKnown()) result_.creationUtcUs = creationUtcUs_;
        output_.WriteHeader(result_.creationUtcUs);
    }

    void AddTrack(const rec::StreamInfo& s) {
        const size_t index = static_cast<size_t>(s.index);
        if (trackOf_.size() <= index) trackOf_.resize(index + 1, -1);
        if (audio_.size() <= index) audio_.resize(index + 1);
        if (shiftTicks_.size() <= index) shiftTicks_.resize(index + 1, 0);
        if (ended_.size() <= index) ended_.resize(index + 1, false);
        if (h264_.size() <= index) h264_.resize(index + 1);
        if (summaryOf_.size() <= index) summaryOf_.resize(index + 1, 0);
        shiftTicks_[index] = UsToTicks(shiftUs_, s.timeBase);
        TrackSummary t;
        t.stream = s.index;
        if (s.type == rec::MediaType::kVideo) {
            const rec::VideoStreamInfo& v = s.video;
            t.kind = "video";
            t.codec = "mpeg4";
            hasVideo_ = true;
            result_.tracks.push_back(t);
            summaryOf_[index] = result_.tracks.size() - 1;
            if (options_.h264) {
                TrackSummary& summary = result_.tracks.back();
                summary.codec = "h264";
                summary.sourceCodec = "mpeg4";
                const bool burn =
                    options_.burnClock && recording_.clockSource() != rec::ClockSource::kNone;
                if (options_.burnClock && !burn && !clockNoted_) {
                    result_.notes.push_back(
                        "no clock drawn: the recording carries no wall clock (give its start "
                        "time)");
                    clockNoted_ = true;
                }
#ifdef ZRSP_REMUX_H264
                h264_[index] =
                    std::make_unique<H264VideoTrack>(output_, s, *options_.h264, burn, &summary);
#endif
                trackOf_[index] = h264_[index]->track();
                return;
            }
            trackOf_[index] = output_.AddVideo(v.width, v.height, v.pixelAspect, v.frameRate,
                                               s.timeBase, v.codecData);
            return;
        }
        if (!options_.audio) {
            trackOf_[index] = -2;
            return;
        }
        const rec::AudioStreamInfo& a = s.audio;
        t.kind = "audio";
        std::unique_ptr<AacEncoder> encoder;
        if (traits_.NeedsAac(a.codec) || options_.h264) {
            encoder = std::make_unique<AacEncoder>(a.codec, a.sampleRate, a.channels);
            trackOf_[index] = output_.AddEncoded(encoder->parameters(), encoder->timeBase());
            t.codec = "aac";
            t.sourceCodec = rec::AudioCodecName(a.codec);
            const std::string resampled =
                encoder->encodedRate() != a.sampleRate
                    ? " at " + std::to_string(encoder->encodedRate()) + " Hz"
                    : "";
            const std::string why =
                options_.h264 ? std::string(" (for players of H.264, which take AAC)")
                              : std::string(" (MP4 cannot carry ") +
                                    (a.bitsPerSample == 8 ? "G.711 or 8-bit PCM" : "raw PCM") +
                                    "; Matroska and MOV carry it unchanged)";
            result_.notes.push_back(std::string("audio: ") + rec::AudioCodecName(a.codec) + " " +
                                    std::to_string(a.sampleRate) + " Hz transcoded to AAC" +
                                    resampled + why);
        } else {
            trackOf_[index] = output_.AddPcmAudio(a.codec, a.sampleRate, a.channels);
            t.codec = rec::AudioCodecName(a.codec);
        }
        result_.tracks.push_back(t);
        summaryOf_[index] = result_.tracks.size() - 1;
        // Encoded audio has no times of its own: gaps are filled with silence.
        const bool fillGaps = traits_.fillsGapsWithSilence || encoder != nullptr;
        audio_[index] =
            std::make_unique<AudioTrack>(output_, trackOf_[index], a, fillGaps, std::move(encoder),
                                         &result_.tracks[summaryOf_[index]]);
    }

    void OnLateStream(int stream) {
        const size_t index = static_cast<size_t>(stream);
        if (index < trackOf_.size() && trackOf_[index] != -1) return;
        if (canRestart_) throw LateStream{};
        const rec::StreamInfo& s = recording_.streams()[index];
        if (trackOf_.size() <= index) trackOf_.resize(index + 1, -1);
        trackOf_[index] = -2;
        if (s.type == rec::MediaType::kAudio && !options_.audio) return;
        result_.notes.push_back(
            "stream " + std::to_string(stream) + " (" + StreamText(s) +
            ") begins after the output was started and is left out (read from a file, "
            "written to a file, it would be kept)");
    }

    bool PastEnd(const rec::Packet& p) const {
        if (range_.endUs) return p.timeUs >= *range_.endUs;
        if (range_.endUtcUs)
            return p.utcUs ? *p.utcUs >= *range_.endUtcUs : p.timeUs >= *range_.endUtcUs;
        return false;
    }

    bool FarPastEnd(const rec::Packet& p) const {
        if (range_.endUs) return p.timeUs >= *range_.endUs + kRangeSlackUs;
        if (range_.endUtcUs)
            return p.utcUs ? *p.utcUs >= *range_.endUtcUs + kRangeSlackUs
                           : p.timeUs >= *range_.endUtcUs + kRangeSlackUs;
        return false;
    }

    // False once nothing more is to be written.
    bool OnPacket(const rec::Packet& p) {
        const size_t index = static_cast<size_t>(p.stream);
        if (index >= trackOf_.size() || trackOf_[index] < 0) return true;
        if (FarPastEnd(p)) return false;
        const rec::StreamInfo& s = recording_.streams()[index];
        TrackSummary& summary = result_.tracks[summaryOf_[index]];
        if ((p.flags & rec::kPacketPartial) && !options_.keepPartial) {
            // A frame the recording ends inside: a decoder shows garbage for it.
            result_.notes.push_back(std::string("the recording ends inside a frame: its ") +
                                    (p.type == rec::MediaType::kVideo ? "video" : "audio") +
                                    " frame of " + std::to_string(p.size) +
                                    " bytes is left out (--keep-partial keeps it)");
            ++result_.partialLeftOut;
            return true;
        }
        if (p.type == rec::MediaType::kVideo) {
            const bool placeholder = (p.flags & rec::kPacketPlaceholder) != 0;
            // Each packet ends with its picture: the layer moved the headers
            // of the next key frame in front of it.
            const uint8_t* data = p.data;
            const size_t size = p.size;
            if (placeholder && (!traits_.keepsEmptyVops || options_.h264)) {
                // Counted where Matroska would write them: within the range.
                if (!ended_[index] && !PastEnd(p)) ++summary.placeholders;
                return true;
            }
            if (ended_[index]) return true;
            if (!placeholder && PastEnd(p)) {
                // Later frames may refer to this one: the video ends here.
                ended_[index] = true;
                return true;
            }
            if (h264_[index]) {
                std::string clock;
                if (p.utcUs && options_.burnClock) clock = DrawnClock(*p.utcUs);
                h264_[index]->Add(data, size, p.pts - shiftTicks_[index],
                                  p.dts - shiftTicks_[index], clock);
            } else {
                AvPacketIn in;
                in.data = data;
                in.size = size;
                in.owner = p.owner;
                in.pts = p.pts - shiftTicks_[index];
                in.dts = p.dts - shiftTicks_[index];
                in.duration = p.duration;
                in.key = p.key();
                output_.Write(trackOf_[index], in);
            }
            ++written_;
            // Encoded packets come out later, and are counted as they do.
            const bool jump = (p.flags & rec::kPacketDiscontinuity) != 0 && videoIn_ > 0;
            if (jump) ++result_.gaps;
            ++videoIn_;
            if (!h264_[index]) ++summary.packets;
            const int64_t timeUs = p.timeUs - shiftUs_;
            const int64_t durationUs = TicksToUs(p.duration, s.timeBase);
            endUs_ = std::max(endUs_, timeUs + durationUs);
            if (clock_ && p.utcUs && !placeholder)
                clock_->Frame(timeUs, durationUs, *p.utcUs, jump);
            return true;
        }
        if (PastEnd(p)) return true;
        uint64_t maxSamples = std::numeric_limits<uint64_t>::max();
        if (range_.endUs)
            maxSamples = static_cast<uint64_t>(
                std::max<int64_t>(0, UsToTicks(*range_.endUs - p.timeUs, s.timeBase)));
        audio_[index]->Add(p, p.pts - shiftTicks_[index], maxSamples);
        ++written_;
        const int64_t audioEnd = TicksToUs(static_cast<int64_t>(summary.samples), s.timeBase);
        endUs_ = std::max(endUs_, traits_.fillsGapsWithSilence
                                      ? audioEnd
                                      : p.timeUs - shiftUs_ + TicksToUs(p.samples, s.timeBase));
        if (clock_ && p.utcUs && !hasVideo_)
            clock_->Frame(p.timeUs - shiftUs_, TicksToUs(p.samples, s.timeBase), *p.utcUs,
                          (p.flags & rec::kPacketDiscontinuity) != 0);
        return true;
    }

    RemuxInput& recording_;
    const RemuxOptions& options_;
    Range range_;
    bool scanned_, canRestart_;
    RemuxResult& result_;
    const ContainerTraits& traits_;
    AvOutput output_;
    std::deque<rec::Output> held_;
    std::optional<int64_t> creationUtcUs_;
    int64_t shiftUs_ = 0;
    int64_t endUs_ = 0;
    std::vector<int> trackOf_;  // by recording stream: the output stream, -1 none yet, -2 left out
    std::vector<size_t> summaryOf_;
    std::vector<std::unique_ptr<AudioTrack>> audio_;
    std::vector<std::unique_ptr<H264VideoTrack>> h264_;  // by stream: video re-encoded
    bool clockNoted_ = false;
    uint64_t videoIn_ = 0;  // video frames handed on
    std::vector<int64_t> shiftTicks_;
    std::vector<bool> ended_;
    bool hasVideo_ = false;  // the clock track follows the video, else the audio
    uint64_t written_ = 0;   // packets handed to the output
    int clockStream_ = -1;
    size_t clockSummary_ = 0;
    std::optional<ClockTrack> clock_;
};

// The timeline position of a wall-clock time; without a clock the timeline
// counts from the Unix epoch.
std::optional<int64_t> TimelineOf(const rec::Recording& recording, int64_t utcUs) {
    if (recording.clockSource() == rec::ClockSource::kNone) return utcUs;
    return recording.TimelineAt(utcUs);
}
}  // namespace

RemuxResult Remux(std::unique_ptr<rec::ByteSource> source, OutputSink& sink,
                  const RemuxOptions& options) {
#ifndef ZRSP_REMUX_H264
    if (options.h264)
        throw rec::Error(
            rec::ErrorKind::kUsage,
            "H.264 is not available in this build (it needs libavfilter, libswscale and libx264)");
#endif
    if (!source) throw rec::Error(rec::ErrorKind::kUsage, "remux needs an input");
    if ((options.fromUtcUs && options.fromUs) || (options.toUtcUs && options.toUs))
        throw rec::Error(rec::ErrorKind::kUsage,
                         "a range starts and ends once: a wall-clock time or an offset, not both");
    const bool seekable = source->CanSeek();
    const bool fromGiven = options.fromUtcUs || options.fromUs;
    if (fromGiven && !seekable)
        throw rec::Error(rec::ErrorKind::kUsage,
                         "the start of a range needs an input that can seek (a file, not a pipe)");
    const bool canRestart = seekable && sink.CanRestart();
    bool scan = seekable && (fromGiven || options.toUtcUs || !sink.CanRestart());

    // Progress over every pass the recording is read in.
    struct Progress {
        uint64_t done = 0;  // in passes completed
        uint64_t current = 0;
        int passes = 1;
        uint64_t started = 1;  // passes begun
        std::optional<uint64_t> size;
    };
    auto progress = std::make_shared<Progress>();
    progress->passes = scan ? 2 : 1;
    rec::RecordingOptions recordingOptions = options.recording;
    recordingOptions.progress = [progress, &options](uint64_t bytesRead,
                                                     std::optional<uint64_t> total) {
        if (bytesRead < progress->current) {
            progress->done += progress->current;
            ++progress->started;
        }
        progress->current = bytesRead;
        progress->size = total;
        if (!options.progress) return;
        RemuxProgress p;
        p.bytesRead = progress->done + bytesRead;
        if (total)
            p.totalBytes = std::max(p.bytesRead, *total * static_cast<uint64_t>(progress->passes));
        options.progress(p);
    };
    rec::Recording recording(std::move(source), recordingOptions);
    recording.format();  // no output for what is no recording

    for (;;) {
        RemuxResult result;
        Range range;
        if (scan) {
            recording.Scan();
            result.scanned = true;
            const std::optional<int64_t> duration = recording.durationUs();
            if (options.fromUs) range.startUs = *options.fromUs;
            if (options.fromUtcUs) {
                range.startUs = TimelineOf(recording, *options.fromUtcUs);
                if (!range.startUs)
                    throw rec::Error(rec::ErrorKind::kUsage,
                                     "the range starts after the recording's end");
            }
            if (range.startUs && duration && *range.startUs >= *duration)
                throw rec::Error(rec::ErrorKind::kUsage,
                                 "the range starts after the recording's end");
            if (options.toUtcUs) range.endUs = TimelineOf(recording, *options.toUtcUs);
        } else if (options.toUtcUs) {
            range.endUtcUs = options.toUtcUs;
        }
        if (options.toUs) range.endUs = options.toUs;
        // The timeline's 0 is the first frame; a wall-clock time before it maps to 0.
        if (range.endUs && *range.endUs <= 0) throw RangeBeforeTheStart();
        if (range.startUs && range.endUs && *range.endUs <= *range.startUs)
            throw rec::Error(rec::ErrorKind::kUsage, "the range ends before it starts");
        try {
            RecordingInput input(recording);
            Pass pass(input, sink, options, range, scan, canRestart && !scan, result);
            pass.Run();
            const uint64_t skipped = options.recording.skip * progress->started;
            const uint64_t read = progress->done + progress->current;
            result.inputBytesRead = read > skipped ? read - skipped : 0;
            return result;
        } catch (const LateStream&) {
            sink.Restart();
            scan = true;
            progress->passes += 2;
        }
    }
}

RemuxResult RemuxJoined(const std::vector<JoinedPart>& parts, OutputSink& sink,
                        const RemuxOptions& options) {
    if ((options.fromUtcUs && options.fromUs) || (options.toUtcUs && options.toUs))
        throw rec::Error(rec::ErrorKind::kUsage,
                         "a range starts and ends once: a wall-clock time or an offset, not both");
    if (options.fromUtcUs && options.toUtcUs && *options.toUtcUs <= *options.fromUtcUs)
        throw rec::Error(rec::ErrorKind::kUsage, "the range ends before it starts");
    JoinedInput input(parts, options.recording,
                      [&options](uint64_t bytesRead, std::optional<uint64_t> total) {
                          if (!options.progress) return;
                          RemuxProgress p;
                          p.bytesRead = bytesRead;
                          if (total) p.totalBytes = std::max(bytesRead, *total);
                          options.progress(p);
                      });
    input.Survey(options.toUtcUs);

    Range range;
    if (options.fromUs) range.startUs = *options.fromUs;
    if (options.fromUtcUs) {
        range.startUs = input.TimelineAt(*options.fromUtcUs);
        if (!range.startUs)
            throw rec::Error(rec::ErrorKind::kUsage, "the range starts after the recordings' end");
    }
    if (range.startUs && *range.startUs >= input.durationUs())
        throw rec::Error(rec::ErrorKind::kUsage, "the range starts after the recordings' end");
    if (options.toUtcUs) range.endUs = input.TimelineAt(*options.toUtcUs);
    if (options.toUs) range.endUs = options.toUs;
    if (range.endUs && *range.endUs <= 0) throw RangeBeforeTheStart();
    if (range.startUs && range.endUs && *range.endUs <= *range.startUs)
        throw rec::Error(rec::ErrorKind::kUsage, "the range ends before it starts");

    RemuxResult result;
    result.scanned = true;
    Pass pass(input, sink, options, range, true, false, result);
    pass.Run();
    result.notes.insert(result.notes.begin(), input.notes().begin(), input.notes().end());
    result.inputBytesRead = input.bytesRead();
    return result;
}

}  // namespace zrsp::remux
