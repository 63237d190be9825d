#include "joined_input.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "kept_bytes.h"
#include "time_text.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
constexpr int64_t kMicros = 1000000;
// Recorders restart and cut files at slightly different moments; overlaps
// up to this long are taken for one camera's whatever the streams.
constexpr int64_t kSameCameraOverlapUs = 5 * kMicros;
// A survey reads this far past the end of a range: streams that begin
// later are not written, and overlaps later than the range do not matter.
constexpr int64_t kSurveySlackUs = kMicros / 2;
// Overlaps up to this long are left as they are: block times and resumed
// reads place a file's first frame within a frame or two.
constexpr int64_t kRoundingUs = kMicros / 10;
// A part whose end and streams are known is surveyed this long: its key
// frames near the start and its streams (8-bit audio is told from its first
// half second) are what the reading needs.
constexpr int64_t kKnownPartLeadUs = 2 * kMicros;
// A resumed read whose clock is further than this from the catalogue's is
// not corrected: the catalogue is then of another file.
constexpr int64_t kMaxUtcFixUs = 2 * kMicros;
// A pause between parts longer than this counts as a gap.
constexpr int64_t kGapBetweenPartsUs = kMicros / 2;
// What a survey read is kept for the reading, up to this much of a part and
// of all parts together (a short recording is then read once).
constexpr size_t kKeptPerPart = 4 << 20;
constexpr size_t kKeptInAll = 32 << 20;

// a * b / c without overflow in the product, on every target (32-bit ones
// have no 128-bit integers): libavutil's rescaling, which wants b >= 0 and
// c > 0, so the signs are moved onto a.
int64_t MulDiv(int64_t a, int64_t b, int64_t c, AVRounding rounding) {
    if (c < 0) b = -b, c = -c;
    if (b < 0) a = -a, b = -b;
    return av_rescale_rnd(a, b, c, rounding);
}

int64_t TicksToUs(int64_t ticks, rec::Rational tb) {
    if (tb.den == 0) return 0;
    return MulDiv(ticks, tb.num * kMicros, tb.den, AV_ROUND_ZERO);
}

int64_t UsToTicks(int64_t us, rec::Rational tb) {
    if (tb.num == 0) return 0;
    // Rounded to the nearest tick, halves away from zero.
    return MulDiv(us, tb.den, tb.num * kMicros, AV_ROUND_NEAR_INF);
}

// Streams of different parts are one output stream when a decoder takes
// them as one: the same kind, time base and parameters.
bool SameStream(const rec::StreamInfo& a, const rec::StreamInfo& b) {
    if (a.type != b.type || !(a.timeBase == b.timeBase)) return false;
    if (a.type == rec::MediaType::kVideo) {
        const rec::VideoStreamInfo& x = a.video;
        const rec::VideoStreamInfo& y = b.video;
        if (x.width != y.width || x.height != y.height || !(x.pixelAspect == y.pixelAspect))
            return false;
        // The codec data of a recording that begins at a later key frame may
        // lack the sequence header in front; what the decoder reads from the
        // layer header is what must agree.
        if (!x.layer || !y.layer) return x.codecData == y.codecData;
        const rec::LayerHeader& l = *x.layer;
        const rec::LayerHeader& m = *y.layer;
        return l.videoObjectType == m.videoObjectType && l.lowDelay == m.lowDelay &&
               l.timeIncrementResolution == m.timeIncrementResolution &&
               l.fixedVopRate == m.fixedVopRate &&
               l.fixedVopTimeIncrement == m.fixedVopTimeIncrement &&
               l.timeIncrementBits == m.timeIncrementBits && l.rectangular == m.rectangular;
    }
    return a.audio.codec == b.audio.codec && a.audio.sampleRate == b.audio.sampleRate &&
           a.audio.channels == b.audio.channels && a.audio.bitsPerSample == b.audio.bitsPerSample;
}

bool HoldsEveryStreamOf(const std::vector<rec::StreamInfo>& a,
                        const std::vector<rec::StreamInfo>& b) {
    return std::all_of(b.begin(), b.end(), [&a](const rec::StreamInfo& s) {
        return std::any_of(a.begin(), a.end(),
                           [&s](const rec::StreamInfo& t) { return SameStream(s, t); });
    });
}

std::string SecondsText(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
    return text;
}

// An audio packet of a part read from inside its file, onto the clock the
// catalogue noted for the first audio packet the read meets. Where the
// first one met is another, the part's audio keeps its own clock.
void PlaceResumedAudio(JoinedInput::Part& part, rec::Packet& p);

void Add(rec::Stats& sum, const rec::Stats& s) {
    sum.bytesRead += s.bytesRead;
    sum.skippedBytes += s.skippedBytes;
    sum.leadingZeros += s.leadingZeros;
    sum.bytesInFrames += s.bytesInFrames;
    sum.videoKeyFrames += s.videoKeyFrames;
    sum.videoOtherFrames += s.videoOtherFrames;
    sum.audioFrames += s.audioFrames;
    sum.auxiliaryBlocks += s.auxiliaryBlocks;
    sum.damagedFrames += s.damagedFrames;
    sum.damagedBytes += s.damagedBytes;
    sum.recoveredFrames += s.recoveredFrames;
    sum.droppedFrames += s.droppedFrames;
    sum.droppedBytes += s.droppedBytes;
    sum.lostBlocks += s.lostBlocks;
    sum.lostFrames += s.lostFrames;
    sum.lostBytes += s.lostBytes;
    sum.skippedFrames += s.skippedFrames;
    sum.audioBytes += s.audioBytes;
    sum.gaps += s.gaps;
    sum.maxDriftUs = std::max(sum.maxDriftUs, s.maxDriftUs);
    if (!sum.videoInAudioOnlyAt) sum.videoInAudioOnlyAt = s.videoInAudioOnlyAt;
}
}  // namespace

struct JoinedInput::Part {
    JoinedPart source;
    std::string name;
    std::optional<uint64_t> size;
    std::vector<rec::StreamInfo> streams;
    std::vector<rec::Segment> segments;
    struct Key {
        int64_t timeUs, utcUs;
    };
    std::vector<Key> keys;  // video key frames, on the part's own timeline
    // Its span: the earliest packet and the end of the latest.
    std::optional<int64_t> firstUtcUs;
    int64_t firstTimeUs = 0;
    int64_t endUtcUs = 0, endTimeUs = 0;

    bool leftOut = false;
    std::optional<int64_t> readFromUs;  // own timeline: from this key frame on
    int64_t startTimeUs = 0, startUtcUs = 0;
    int64_t offsetUs = 0;  // own timeline to the joined one
    bool gapBefore = false;
    int segmentBase = 0;
    std::vector<int> joined;          // by own stream: the joined stream
    std::vector<int64_t> extraTicks;  // by own stream: to keep decode times rising
    bool flaggedGap = false;
    int64_t utcFixUs = 0;  // added to the wall clock of its packets
    bool fixDecided = false;
    std::string overlapNote;          // told once the part is read, with what was left out
    uint64_t cutFrames = 0;           // video frames before the key frame it starts at
    std::shared_ptr<KeptBytes> kept;  // what the survey read, until the part is read
    // Its audio moved onto the clock of a read of the whole file (where
    // the catalogue gives it): by so many ticks, for one stream in one
    // segment; after a gap the audio is anchored anew in either read.
    bool audioShiftDecided = false;
    int64_t audioShiftTicks = 0;
    int audioShiftStream = -1, audioShiftSegment = -1;
    // Bytes of the file read for it from `read` (the recording's count).
    uint64_t FileBytes(uint64_t read) const {
        const uint64_t fromMemory = kept ? kept->served : 0;
        const uint64_t past = read > source.skip ? read - source.skip : 0;
        return past > fromMemory ? past - fromMemory : 0;
    }
};

namespace {
void PlaceResumedAudio(JoinedInput::Part& part, rec::Packet& p) {
    const JoinedPart& source = part.source;
    if (!source.audioOffset || !source.audioUtcUs) return;
    const rec::StreamInfo& info = part.streams[static_cast<size_t>(p.stream)];
    if (!part.audioShiftDecided) {
        part.audioShiftDecided = true;
        if (!p.offset || static_cast<int64_t>(*p.offset) != *source.audioOffset || !p.utcUs) return;
        const int64_t us = *source.audioUtcUs - (*p.utcUs + part.utcFixUs);
        if (us < -kMaxUtcFixUs || us > kMaxUtcFixUs) return;  // the catalogue of another file
        part.audioShiftTicks = UsToTicks(us, info.timeBase);
        part.audioShiftStream = p.stream;
        part.audioShiftSegment = p.segment;
    }
    if (part.audioShiftTicks == 0 || p.stream != part.audioShiftStream ||
        p.segment != part.audioShiftSegment)
        return;
    const int64_t beforeUs = TicksToUs(p.pts, info.timeBase);
    p.pts += part.audioShiftTicks;
    p.dts += part.audioShiftTicks;
    const int64_t shiftUs = TicksToUs(p.pts, info.timeBase) - beforeUs;
    p.timeUs += shiftUs;
    if (p.utcUs) *p.utcUs += shiftUs;
}
}  // namespace

JoinedInput::JoinedInput(std::vector<JoinedPart> parts, rec::RecordingOptions options,
                         std::function<void(uint64_t, std::optional<uint64_t>)> progress)
    : options_(std::move(options)), progress_(std::move(progress)) {
    if (parts.empty())
        throw rec::Error(rec::ErrorKind::kUsage, "nothing to join: no recording given");
    uint64_t total = 0;
    bool sized = true;
    for (JoinedPart& source : parts) {
        auto part = std::make_unique<Part>();
        part->source = std::move(source);
        part->name = part->source.path;
        auto file = rec::OpenFileSource(
            part->source.path);  // a missing input fails before anything is read
        part->size = file->Size();
        if (part->size && *part->size >= part->source.skip)
            total += *part->size - part->source.skip;
        else
            sized = false;
        parts_.push_back(std::move(part));
    }
    if (sized) total_ = 2 * total;  // surveyed, then read
    name_ = parts_.size() == 1
                ? parts_[0]->name
                : parts_[0]->name + " and " + std::to_string(parts_.size() - 1) + " more";
}

JoinedInput::~JoinedInput() = default;

std::unique_ptr<rec::Recording> JoinedInput::OpenRecording(const Part& part, bool surveying) {
    rec::RecordingOptions options = options_;
    options.skip = part.source.skip;
    options.demux.name = part.name;
    if (progress_) {
        options.progress = [this, &part](uint64_t bytesRead, std::optional<uint64_t>) {
            progress_(bytesDone_ + part.FileBytes(bytesRead), total_);
        };
    } else {
        options.progress = nullptr;
    }
    std::unique_ptr<rec::ByteSource> file = rec::OpenFileSource(part.source.path);
    if (surveying && part.kept)
        file = KeepingSource(std::move(file), part.kept);
    else if (!surveying && part.kept && !part.kept->bytes.empty())
        file = ResumingSource(std::move(file), part.kept);
    return std::make_unique<rec::Recording>(std::move(file), std::move(options));
}

void JoinedInput::Survey(std::optional<int64_t> untilUtcUs) {
    size_t keptInAll = 0;
    for (auto& owned : parts_) {
        Part& part = *owned;
        if (keptInAll < kKeptInAll) {
            part.kept = std::make_shared<KeptBytes>();
            part.kept->limit = std::min(kKeptPerPart, kKeptInAll - keptInAll);
        }
        auto recording = OpenRecording(part, true);
        recording->format();
        rec::Output out;
        while (recording->Next(&out)) {
            if (out.type != rec::OutputType::kPacket) continue;
            const rec::Packet& p = out.packet;
            const rec::ClockSource clock = recording->clockSource();
            if (!p.utcUs || clock == rec::ClockSource::kNone ||
                (clock == rec::ClockSource::kTimeCode && !options_.demux.startUtcUs))
                throw rec::Error(
                    rec::ErrorKind::kUsage,
                    part.name +
                        " carries no date: recordings are joined on the recorder's clock, "
                        "which this format lacks (join only recordings with a date)");
            clock_ = clock;
            if (!part.fixDecided && p.type == rec::MediaType::kVideo && p.key() &&
                (p.flags & rec::kPacketPlaceholder) == 0) {
                part.fixDecided = true;
                const int64_t fix = part.source.keyUtcUs ? *part.source.keyUtcUs - *p.utcUs : 0;
                if (fix != 0 && fix >= -kMaxUtcFixUs && fix <= kMaxUtcFixUs) {
                    part.utcFixUs = fix;
                    if (part.firstUtcUs) *part.firstUtcUs += fix;
                    part.endUtcUs += fix;
                }
            }
            const int64_t utcUs = *p.utcUs + part.utcFixUs;
            const rec::StreamInfo& s = recording->streams()[static_cast<size_t>(p.stream)];
            int64_t durationUs = TicksToUs(p.duration, s.timeBase);
            if (durationUs <= 0 && p.type == rec::MediaType::kAudio && s.audio.sampleRate > 0)
                durationUs = static_cast<int64_t>(p.samples) * kMicros / s.audio.sampleRate;
            if (!part.firstUtcUs || utcUs < *part.firstUtcUs) {
                part.firstUtcUs = utcUs;
                part.firstTimeUs = p.timeUs;
            }
            part.endUtcUs = std::max(part.endUtcUs, utcUs + durationUs);
            part.endTimeUs = std::max(part.endTimeUs, p.timeUs + durationUs);
            if (p.type == rec::MediaType::kVideo && p.key() &&
                (p.flags & rec::kPacketPlaceholder) == 0)
                part.keys.push_back({p.timeUs, utcUs});
            if (untilUtcUs && utcUs > *untilUtcUs + kSurveySlackUs) break;
            if (part.source.endUtcUs && part.source.streams > 0 &&
                recording->streams().size() >= static_cast<size_t>(part.source.streams) &&
                utcUs >= *part.firstUtcUs + kKnownPartLeadUs) {
                part.endUtcUs = std::max(part.endUtcUs, *part.source.endUtcUs);
                part.endTimeUs =
                    std::max(part.endTimeUs, part.endUtcUs - (*part.firstUtcUs - part.firstTimeUs));
                break;
            }
        }
        part.streams = recording->streams();
        part.segments = recording->segments();
        for (rec::Segment& segment : part.segments) {
            if (segment.startUtcUs) *segment.startUtcUs += part.utcFixUs;
            if (segment.endUtcUs) *segment.endUtcUs += part.utcFixUs;
        }
        bytesDone_ += part.FileBytes(recording->stats().bytesRead);
        if (part.kept) {
            part.kept->bytes.shrink_to_fit();
            keptInAll += part.kept->bytes.size();
        }
    }
    if (total_) {
        // The reading takes from the files only what the survey did not keep.
        uint64_t rest = 0;
        for (const auto& part : parts_) {
            const uint64_t kept = part->kept ? part->kept->bytes.size() : 0;
            if (part->size && *part->size > part->source.skip + kept)
                rest += *part->size - part->source.skip - kept;
        }
        total_ = bytesDone_ + rest;
    }
    Order();
}

void JoinedInput::Order() {
    std::stable_sort(parts_.begin(), parts_.end(),
                     [](const std::unique_ptr<Part>& a, const std::unique_ptr<Part>& b) {
                         if (!a->firstUtcUs || !b->firstUtcUs)
                             return a->firstUtcUs.has_value() && !b->firstUtcUs;
                         return *a->firstUtcUs < *b->firstUtcUs;
                     });
    const Part* previous = nullptr;
    int64_t endUtcUs = 0, endUs = 0;
    std::optional<int64_t> originUtcUs;
    int segments = 0;
    for (auto& owned : parts_) {
        Part& part = *owned;
        if (!part.firstUtcUs) {
            part.leftOut = true;
            notes_.push_back(part.name + " holds no frame and is left out");
            continue;
        }
        part.startTimeUs = part.firstTimeUs;
        part.startUtcUs = *part.firstUtcUs;
        // An overlap of a frame or two is the recorder's rounding, not footage twice.
        if (previous && part.startUtcUs + kRoundingUs < endUtcUs) {
            const int64_t overlapUs = endUtcUs - part.startUtcUs;
            if (overlapUs > kSameCameraOverlapUs &&
                !HoldsEveryStreamOf(previous->streams, part.streams))
                throw rec::Error(
                    rec::ErrorKind::kUsage,
                    previous->name + " and " + part.name + " overlap by " + SecondsText(overlapUs) +
                        " with different streams: they cannot be one camera's recordings "
                        "(give each camera's recordings as a group of their own)");
            const auto key =
                std::find_if(part.keys.begin(), part.keys.end(),
                             [endUtcUs](const Part::Key& k) { return k.utcUs >= endUtcUs; });
            if (key == part.keys.end()) {
                part.leftOut = true;
                notes_.push_back(part.name + " lies within the time of " + previous->name +
                                 " and is left out");
                continue;
            }
            part.readFromUs = key->timeUs;
            part.startTimeUs = key->timeUs;
            part.startUtcUs = key->utcUs;
            part.overlapNote = part.name + " overlaps " + previous->name + " by " +
                               SecondsText(overlapUs) + ": it starts at its key frame at " +
                               IsoUtc(key->utcUs, true);
        }
        if (!originUtcUs) originUtcUs = part.startUtcUs - part.startTimeUs;
        if (options_.demux.gaps == rec::GapPolicy::kClose && previous)
            part.offsetUs = endUs - part.startTimeUs;
        else
            part.offsetUs = part.startUtcUs - part.startTimeUs - *originUtcUs;
        part.gapBefore = previous && part.startUtcUs > endUtcUs + kGapBetweenPartsUs;
        part.segmentBase = segments;
        segments += std::max<int>(1, static_cast<int>(part.segments.size()));
        for (const rec::StreamInfo& s : part.streams) {
            const auto same =
                std::find_if(streams_.begin(), streams_.end(),
                             [&s](const rec::StreamInfo& t) { return SameStream(s, t); });
            if (same != streams_.end()) {
                part.joined.push_back(same->index);
                continue;
            }
            rec::StreamInfo joined = s;
            joined.index = static_cast<int>(streams_.size());
            joined.firstOffset.reset();
            joined.lastOffset.reset();
            streams_.push_back(joined);
            part.joined.push_back(joined.index);
        }
        part.extraTicks.assign(part.streams.size(), 0);
        endUtcUs = std::max(endUtcUs, part.endUtcUs);
        endUs = std::max(endUs, part.endTimeUs + part.offsetUs);
        previous = &part;
    }
    durationUs_ = endUs;
}

std::optional<int64_t> JoinedInput::TimelineAt(int64_t utcUs) const {
    for (const auto& owned : parts_) {
        const Part& part = *owned;
        if (part.leftOut) continue;
        const int64_t startUs = part.startTimeUs + part.offsetUs;
        if (utcUs < part.startUtcUs) return startUs;
        if (utcUs >= part.endUtcUs) continue;
        for (const rec::Segment& segment : part.segments) {
            if (!segment.startUtcUs || !segment.endUtcUs || utcUs >= *segment.endUtcUs) continue;
            const int64_t at = utcUs < *segment.startUtcUs
                                   ? segment.startUs
                                   : segment.startUs + (utcUs - *segment.startUtcUs);
            return std::max(startUs, at + part.offsetUs);
        }
        return std::max(startUs, utcUs - (part.startUtcUs - part.startTimeUs) + part.offsetUs);
    }
    return std::nullopt;
}

int64_t JoinedInput::Seek(int64_t timeUs) {
    recording_.reset();
    reading_ = false;
    for (size_t i = 0; i < parts_.size(); ++i) {
        Part& part = *parts_[i];
        if (part.leftOut || part.keys.empty()) continue;
        if (timeUs >= part.endTimeUs + part.offsetUs) continue;
        const int64_t own = timeUs - part.offsetUs;
        const int64_t earliest = part.readFromUs.value_or(part.keys.front().timeUs);
        const Part::Key* chosen = nullptr;
        for (const Part::Key& key : part.keys)
            if (key.timeUs >= earliest && (key.timeUs <= own || chosen == nullptr))
                chosen = &key;
            else if (key.timeUs > own)
                break;
        part.readFromUs = chosen->timeUs;
        current_ = i;
        return chosen->timeUs + part.offsetUs;
    }
    current_ = parts_.size();
    return timeUs;
}

bool JoinedInput::OpenNextPart() {
    while (current_ < parts_.size() && parts_[current_]->leftOut) ++current_;
    if (current_ >= parts_.size()) return false;
    Part& part = *parts_[current_];
    recording_ = OpenRecording(part, false);
    // A read from the part's start point again: its first audio decides anew.
    part.audioShiftDecided = false;
    part.audioShiftTicks = 0;
    reading_ = true;
    started_.assign(streams_.size(), false);
    if (lastDts_.size() < streams_.size())
        lastDts_.resize(streams_.size(), std::numeric_limits<int64_t>::min());
    return true;
}

bool JoinedInput::Next(rec::Output* out) {
    for (;;) {
        if (!reading_ && !OpenNextPart()) return false;
        Part& part = *parts_[current_];
        if (!recording_->Next(out)) {
            const rec::Stats& s = recording_->stats();
            Add(statsDone_, s);
            if (!part.overlapNote.empty())
                notes_.push_back(part.overlapNote + " (" + std::to_string(part.cutFrames) +
                                 " video frame" + (part.cutFrames == 1 ? "" : "s") +
                                 " before it left out)");
            bytesDone_ += part.FileBytes(s.bytesRead);
            recording_.reset();
            part.kept.reset();
            reading_ = false;
            ++current_;
            continue;
        }
        // Every stream is known from the survey; events are counted in the stats.
        if (out->type != rec::OutputType::kPacket) continue;
        rec::Packet& p = out->packet;
        const size_t own = static_cast<size_t>(p.stream);
        if (own >= part.joined.size()) continue;  // met only past the survey's end
        const size_t joined = static_cast<size_t>(part.joined[own]);
        const bool video = p.type == rec::MediaType::kVideo;
        if (p.type == rec::MediaType::kAudio) PlaceResumedAudio(part, p);
        const bool placeholder = (p.flags & rec::kPacketPlaceholder) != 0;
        if (part.readFromUs) {
            if (video) {
                // From the key frame on; frames that show before it refer to frames left out.
                if ((!started_[joined] &&
                     !(p.key() && !placeholder && p.timeUs >= *part.readFromUs)) ||
                    p.timeUs < *part.readFromUs) {
                    if (!placeholder) ++part.cutFrames;
                    continue;
                }
            } else if (p.timeUs < *part.readFromUs) {
                continue;
            }
        }
        const rec::StreamInfo& s = streams_[joined];
        const int64_t shift = UsToTicks(part.offsetUs, s.timeBase);
        if (video && !placeholder && !started_[joined] &&
            lastDts_[joined] != std::numeric_limits<int64_t>::min() &&
            p.dts + shift <= lastDts_[joined])
            part.extraTicks[own] = lastDts_[joined] + 1 - (p.dts + shift);
        started_[joined] = true;
        p.stream = static_cast<int>(joined);
        p.pts += shift + part.extraTicks[own];
        p.dts += shift + part.extraTicks[own];
        p.timeUs += part.offsetUs + TicksToUs(part.extraTicks[own], s.timeBase);
        p.segment += part.segmentBase;
        if (p.utcUs) *p.utcUs += part.utcFixUs;
        if (video && !part.flaggedGap) {
            part.flaggedGap = true;
            if (part.gapBefore) p.flags |= rec::kPacketDiscontinuity;
        }
        if (video && !placeholder) lastDts_[joined] = std::max(lastDts_[joined], p.dts);
        return true;
    }
}

uint64_t JoinedInput::bytesRead() const {
    uint64_t read = bytesDone_;
    if (recording_) read += parts_[current_]->FileBytes(recording_->stats().bytesRead);
    return read;
}

rec::Stats JoinedInput::stats() const {
    rec::Stats sum = statsDone_;
    if (recording_) Add(sum, recording_->stats());
    return sum;
}

}  // namespace zrsp::remux
