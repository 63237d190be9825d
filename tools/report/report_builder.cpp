/*
 * Turns recordings into the report's model in two passes. ReadLane drains one recording into
 * totals per second, audio runs and event slots, all on that recording's own clock. BuildReport
 * then chooses an axis common to all lanes, finds the time range and the bucket width, and has
 * Gather shift each lane onto the axis and add its seconds up into buckets. The passes are
 * separate because axis and width depend on all lanes, so nothing can be put in buckets while
 * reading.
 */
#include "report_builder.h"

#include <algorithm>
#include <set>

namespace zrsp_tool::report {

namespace rec = zrsp::recording;

namespace {
constexpr int64_t kSecond = 1000000;

// Integer division in C++ rounds toward zero; this rounds down, so that -1 us falls in second -1
// and not in second 0 with the times after it.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// With a time base of 1/90000, 3000 ticks give 33333 us. The product is formed in long double
// because it could overflow 64 bits. A zero denominator yields no duration.
int64_t DurationUs(const rec::StreamInfo& stream, int64_t ticks) {
    const rec::Rational& tb = stream.timeBase;
    if (tb.den == 0) return 0;
    return static_cast<int64_t>(static_cast<long double>(ticks) * tb.num * kSecond / tb.den);
}

// Nothing for a type that gets no mark; AddEvent then skips the event.
std::optional<MarkType> MarkFor(rec::EventType type) {
    switch (type) {
    case rec::EventType::kDamaged: return MarkType::kDamaged;
    case rec::EventType::kRecovered: return MarkType::kRecovered;
    case rec::EventType::kDropped: return MarkType::kDropped;
    case rec::EventType::kLostBlocks: return MarkType::kLostBlocks;
    case rec::EventType::kLostFrames: return MarkType::kLostFrames;
    case rec::EventType::kSkipped: return MarkType::kSkipped;
    case rec::EventType::kGap:  // the segments tell the gaps
    case rec::EventType::kVideoInAudioOnly:
    case rec::EventType::kTruncated: break;
    }
    return std::nullopt;
}

// Lanes read while their clocks are not known yet keep times on the
// timeline; the wall clock, where there is one, is timeline + origin.
class LaneReader {
public:
    LaneReader(rec::Recording* recording, bool startGiven)
        : recording_(recording), startGiven_(startGiven) {}

    // Good for one call, as it moves lane_ out. Segments and statistics are copied only after Next
    // has run out, when they cover the whole recording.
    RawLane Read() {
        rec::Output out;
        while (recording_->Next(&out)) {
            if (out.type == rec::OutputType::kPacket) {
                AddPacket(out.packet);
                Flush();
            } else if (out.type == rec::OutputType::kEvent) {
                pending_.push_back(out.event);
                // With an origin known, an event can be placed at once and need not wait for a
                // packet.
                if (recording_->originUtcUs()) Flush();
            }
        }
        // Places events still waiting, as in a recording that yields no packet at all.
        Flush();
        lane_.name = recording_->name();
        lane_.format = recording_->format();
        lane_.clock = recording_->clockSource();
        // A time code counts as dated only with startGiven_; without it the lane can at best share
        // a time-of-day axis.
        lane_.dated = lane_.clock == rec::ClockSource::kRecorder ||
                      lane_.clock == rec::ClockSource::kCaller ||
                      (lane_.clock == rec::ClockSource::kTimeCode && startGiven_);
        lane_.originUtcUs = recording_->originUtcUs();
        // Where the timeline's zero lies on the lane's own clock. Gather subtracts it to line
        // lanes up at their starts on the stream axis.
        lane_.ownOffsetUs = Own(0, std::nullopt);
        lane_.streams = recording_->streams();
        lane_.segments = recording_->segments();
        lane_.stats = recording_->stats();
        lane_.sizeBytes = lane_.stats.bytesRead;
        // AddPacket stores a run only when the next one begins, so the last is still open here.
        if (audioRun_) lane_.audio.push_back(*audioRun_);
        return std::move(lane_);
    }

private:
    // A time on the recording's own clock.
    int64_t Own(int64_t timeUs, std::optional<int64_t> utcUs) const {
        // Without a clock, even a time stamp that comes along is ignored, so that the lane's times
        // all stay on one scale.
        if (recording_->clockSource() == rec::ClockSource::kNone) return timeUs;
        // The item's own stamp goes before origin plus timeline, so a clock that jumps within the
        // recording is followed.
        if (utcUs) return *utcUs;
        return recording_->originUtcUs().value_or(0) + timeUs;
    }

    void AddPacket(const rec::Packet& p) {
        const int64_t at = Own(p.timeUs, p.utcUs);
        // at() throws for a stream number out of range; a negative one turns into a huge index and
        // throws too.
        const rec::StreamInfo& stream = recording_->streams().at(static_cast<size_t>(p.stream));
        const int64_t end = at + std::max<int64_t>(0, DurationUs(stream, p.duration));
        // Packets may come out of time order, so both ends are compared each time. They are always
        // set together, which BuildReport relies on when it checks only firstUs.
        if (!lane_.firstUs || at < *lane_.firstUs) lane_.firstUs = at;
        if (!lane_.lastUs || end > *lane_.lastUs) lane_.lastUs = end;
        // A packet counts wholly in the second it starts in, however long it lasts.
        RawLane::Second& s = lane_.seconds[FloorDiv(at, kSecond)];
        if (p.offset && (!s.firstOffset || *p.offset < *s.firstOffset)) s.firstOffset = p.offset;
        if (p.type == rec::MediaType::kVideo) {
            s.videoBytes += p.size;
            ++s.videoFrames;
            if (p.key()) {
                ++s.keyFrames;
                // Keeps the second's first key frame that is no placeholder. Placeholders still
                // count in keyFrames.
                if (!s.keyTimeUs && (p.flags & rec::kPacketPlaceholder) == 0) {
                    s.keyTimeUs = p.timeUs;
                    s.keyOwnUs = at;
                    s.keyOffset = p.offset;
                }
            }
            return;
        }
        s.audioBytes += p.size;
        ++s.audioFrames;
        // Audio counts as present across pauses of up to a second between packets.
        if (audioRun_ && at <= audioRun_->endUs + kSecond) {
            // After a run ending at 5.0 s, a packet at 5.9 s extends it, and one at 6.1 s begins a
            // new run.
            audioRun_->endUs = std::max(audioRun_->endUs, end);
            return;
        }
        if (audioRun_) lane_.audio.push_back(*audioRun_);
        audioRun_ = AudioRun{at, end};
    }

    // Events met before the first packet, while the clock is not known yet,
    // wait for it (their time is the timeline's start).
    void Flush() {
        for (const rec::Event& e : pending_) AddEvent(e);
        pending_.clear();
    }

    void AddEvent(const rec::Event& e) {
        const std::optional<MarkType> type = MarkFor(e.type);
        if (!type) return;
        const int64_t at = Own(e.timeUs, e.utcUs);
        // One slot per second and type, so memory grows with the time damaged and not with the
        // number of events.
        RawLane::EventSlot& slot = lane_.events[{FloorDiv(at, kSecond), *type}];
        // Zero events marks a fresh slot; firstUs cannot tell, since 0 is a valid time.
        if (slot.events == 0 || at < slot.firstUs) slot.firstUs = at;
        if (slot.events == 0 || at > slot.lastUs) slot.lastUs = at;
        if (e.offset && (!slot.offset || *e.offset < *slot.offset)) slot.offset = e.offset;
        ++slot.events;
        slot.count += e.count;
        slot.bytes += e.bytes;
    }

    // Borrowed: the recording has to outlive the reader.
    rec::Recording* recording_;
    bool startGiven_;
    RawLane lane_;
    std::optional<AudioRun> audioRun_;
    std::vector<rec::Event> pending_;
};

const char* ClockKey(rec::ClockSource clock) {
    switch (clock) {
    case rec::ClockSource::kRecorder: return "recorder";
    case rec::ClockSource::kTimeCode: return "timeCode";
    case rec::ClockSource::kCaller: return "caller";
    case rec::ClockSource::kNone: break;
    }
    return "none";
}

// Lanes share a clock axis only if all can be placed on it: all dated gives UTC, all undated gives
// time of day. A mixture, or one lane without a clock, falls back to time since each lane's start.
AxisClock ChooseAxis(const std::vector<RawLane>& lanes) {
    bool allDated = true, allUndated = true;
    for (const RawLane& lane : lanes) {
        if (lane.clock == rec::ClockSource::kNone) return AxisClock::kStream;
        (lane.dated ? allUndated : allDated) = false;
    }
    // Without lanes both flags would still be true and the answer would be UTC.
    if (lanes.empty()) return AxisClock::kStream;
    if (allDated) return AxisClock::kUtc;
    return allUndated ? AxisClock::kTimeOfDay : AxisClock::kStream;
}

// Moves one lane from its own clock to the axis. Seconds are grouped on the own clock first and
// shifted afterwards, so on the stream axis bucket edges need not be multiples of the width.
Lane Gather(const RawLane& raw, AxisClock axis, int64_t bucketSeconds) {
    Lane lane;
    lane.name = raw.name;
    lane.format = raw.format;
    lane.clock = ClockKey(raw.clock);
    lane.originUtcUs = raw.originUtcUs;
    lane.streams = raw.streams;
    lane.stats = raw.stats;
    lane.sizeBytes = raw.sizeBytes;
    lane.sha256 = raw.sha256;
    // From the lane's own clock to the axis.
    const int64_t shift = axis == AxisClock::kStream ? -raw.ownOffsetUs : 0;
    // What to add to a timeline time to reach the axis: 0 on the stream axis, where the two terms
    // cancel, otherwise the lane's own offset.
    lane.axisOffsetUs = raw.ownOffsetUs + shift;
    if (raw.firstUs) lane.firstUs = *raw.firstUs + shift;
    if (raw.lastUs) lane.lastUs = *raw.lastUs + shift;

    const int64_t width = bucketSeconds * kSecond;
    for (const auto& [second, s] : raw.seconds) {
        // With 5 s buckets, second 12 goes to the one starting at 10 s. Only the last bucket is
        // compared, so the seconds must come in ascending order.
        const int64_t start = FloorDiv(second, bucketSeconds) * width + shift;
        if (lane.buckets.empty() || lane.buckets.back().startUs != start) {
            Bucket b;
            b.startUs = start;
            lane.buckets.push_back(b);
        }
        Bucket& b = lane.buckets.back();
        b.videoBytes += s.videoBytes;
        b.videoFrames += s.videoFrames;
        b.keyFrames += s.keyFrames;
        b.audioBytes += s.audioBytes;
        b.audioFrames += s.audioFrames;
        if (s.firstOffset && (!b.firstOffset || *s.firstOffset < *b.firstOffset))
            b.firstOffset = s.firstOffset;
        // keyOwnUs is set along with keyTimeUs, so this check covers both.
        if (s.keyTimeUs)
            lane.keyFrames.push_back(KeyFrameAt{*s.keyOwnUs + shift, *s.keyTimeUs, s.keyOffset});
    }
    // A clock that went back leaves seconds out of time order.
    std::stable_sort(lane.keyFrames.begin(), lane.keyFrames.end(),
                     [](const KeyFrameAt& a, const KeyFrameAt& b) { return a.atUs < b.atUs; });

    // One mark per type and bucket; a type with more marks than a lane can
    // show gathers several buckets into one, so that a recording damaged all
    // through still makes a small page. The events map is ordered by second,
    // then type, so a mark's slots are met in time order.
    std::map<MarkType, std::set<int64_t>> bucketsWith;
    for (const auto& entry : raw.events)
        bucketsWith[entry.first.second].insert(FloorDiv(entry.first.first, bucketSeconds));
    std::map<MarkType, int64_t> gather;
    for (const auto& [type, buckets] : bucketsWith) {
        // Rounded up: if the limit were 100, 250 buckets would be gathered by 3.
        const int64_t n = static_cast<int64_t>(buckets.size());
        gather[type] = n <= kMaxMarksPerType ? 1 : (n + kMaxMarksPerType - 1) / kMaxMarksPerType;
    }
    std::map<std::pair<int64_t, MarkType>, Mark> marks;
    for (const auto& [key, slot] : raw.events) {
        // From second to bucket, then from bucket to group: with 10 s buckets gathered by 3,
        // second 65 is in bucket 6 and group 2.
        const int64_t group = FloorDiv(FloorDiv(key.first, bucketSeconds), gather[key.second]);
        Mark& m = marks[{group, key.second}];
        // The first slot met sets the start and later ones only move the end, which is right
        // because slots come in time order.
        if (m.events == 0) {
            m.type = key.second;
            m.firstUs = slot.firstUs + shift;
        }
        m.lastUs = slot.lastUs + shift;
        m.events += slot.events;
        m.count += slot.count;
        m.bytes += slot.bytes;
        if (slot.offset && (!m.offset || *slot.offset < *m.offset)) m.offset = slot.offset;
    }
    for (auto& entry : marks) lane.marks.push_back(entry.second);
    // The map is ordered by group and then type; within a group, a later type may have begun
    // earlier.
    std::stable_sort(lane.marks.begin(), lane.marks.end(),
                     [](const Mark& a, const Mark& b) { return a.firstUs < b.firstUs; });

    // Segments carry the wall clock where the recording has one.
    auto own = [&](int64_t timeUs, std::optional<int64_t> utcUs) {
        // The same rule as LaneReader::Own, so that segments line up with the packets inside them.
        if (raw.clock == rec::ClockSource::kNone) return timeUs;
        return utcUs.value_or(raw.originUtcUs.value_or(0) + timeUs);
    };
    for (const rec::Segment& g : raw.segments) {
        SegmentSpan span;
        span.startUs = own(g.startUs, g.startUtcUs) + shift;
        span.endUs = own(g.endUs, g.endUtcUs) + shift;
        span.offset = g.startOffset;
        span.videoFrames = g.videoFrames;
        span.audioFrames = g.audioFrames;
        // The first segment has no gap before it. The gap's ends are computed on the axis, while
        // gapBeforeUs is passed on as the recording states it.
        if (!lane.segments.empty())
            lane.gaps.push_back(
                Gap{lane.segments.back().endUs, span.startUs, g.gapBeforeUs, g.startOffset});
        // A segment whose clock went back ends before it starts and adds nothing.
        lane.recordedUs += static_cast<uint64_t>(std::max<int64_t>(0, span.endUs - span.startUs));
        lane.segments.push_back(span);
    }
    // Segments are few; a clock that went back may leave them out of order.
    for (Bucket& b : lane.buckets) {
        // Sums the overlap with each segment, so that pauses do not dilute the rates. A bucket
        // from 10 to 20 s with segments from 0 to 13 s and from 18 to 30 s is covered for 3 + 2 =
        // 5 s.
        const int64_t bucketEnd = b.startUs + width;
        for (const SegmentSpan& g : lane.segments)
            b.coveredUs +=
                std::max<int64_t>(0, std::min(bucketEnd, g.endUs) - std::max(b.startUs, g.startUs));
        // Packets outside every segment (there should be none): the whole bucket.
        if (b.coveredUs <= 0 || b.coveredUs > width) b.coveredUs = width;
    }
    for (const AudioRun& run : raw.audio)
        lane.audio.push_back(AudioRun{run.startUs + shift, run.endUs + shift});
    return lane;
}
}  // namespace

const char* AxisClockKey(AxisClock clock) {
    switch (clock) {
    case AxisClock::kUtc: return "utc";
    case AxisClock::kTimeOfDay: return "timeOfDay";
    case AxisClock::kStream: break;
    }
    return "stream";
}

// A type added to the enum needs a case here and in MarkLabel, or it comes out as skipped.
const char* MarkKey(MarkType type) {
    switch (type) {
    case MarkType::kDamaged: return "damaged";
    case MarkType::kRecovered: return "recovered";
    case MarkType::kDropped: return "dropped";
    case MarkType::kLostBlocks: return "lostBlocks";
    case MarkType::kLostFrames: return "lostFrames";
    case MarkType::kSkipped: break;
    }
    return "skipped";
}

const char* ThumbnailReasonKey(ThumbnailReason reason) {
    switch (reason) {
    case ThumbnailReason::kSegmentStart: return "segmentStart";
    case ThumbnailReason::kBeforeGap: return "beforeGap";
    case ThumbnailReason::kDamage: return "damage";
    case ThumbnailReason::kSpread: break;
    }
    return "spread";
}

const char* MarkLabel(MarkType type) {
    switch (type) {
    case MarkType::kDamaged: return "damaged frames";
    case MarkType::kRecovered: return "recovered frames";
    case MarkType::kDropped: return "dropped frames";
    case MarkType::kLostBlocks: return "lost blocks";
    case MarkType::kLostFrames: return "lost frames";
    case MarkType::kSkipped: break;
    }
    return "skipped frames";
}

// Bytes times 8 bits, times 1e6 us per second: 1,250,000 bytes over 5,000,000 us covered make
// 2,000,000 bits per second. Without covered time the rate is 0, not a division by zero.
double Bucket::VideoBitsPerSecond() const {
    return coveredUs > 0 ? videoBytes * 8e6 / static_cast<double>(coveredUs) : 0;
}
double Bucket::VideoFramesPerSecond() const {
    return coveredUs > 0 ? videoFrames * 1e6 / static_cast<double>(coveredUs) : 0;
}
double Bucket::AudioBytesPerSecond() const {
    return coveredUs > 0 ? audioBytes * 1e6 / static_cast<double>(coveredUs) : 0;
}

RawLane ReadLane(rec::Recording* recording, bool startGiven) {
    return LaneReader(recording, startGiven).Read();
}

// The smallest step with which kMaxBuckets buckets hold the span. Were the limit 100, 250 s would
// take 5 s buckets, as 2 s ones reach only 200 s.
int64_t BucketSecondsFor(int64_t spanUs) {
    static const int64_t kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                     600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    const int64_t span = std::max<int64_t>(spanUs, 0);
    for (const int64_t step : kSteps)
        if (span <= step * kSecond * kMaxBuckets) return step;
    const int64_t day = 86400 * kSecond;
    // Beyond the table the width is a whole number of days: with a limit of 100, 250 days give 250
    // / 100 + 1 = 3 days.
    return (span / (day * kMaxBuckets) + 1) * 86400;
}

// The axis comes first, since the range and the bucket width are both measured on it; Gather runs
// last because it needs axis and width.
Report BuildReport(const std::vector<RawLane>& lanes, const BuildOptions& options) {
    Report report;
    report.generator = options.generator;
    report.notes = options.notes;
    report.clock = ChooseAxis(lanes);
    std::optional<int64_t> start, end;
    for (const RawLane& raw : lanes) {
        // Has to match the shift in Gather, or the range would not fit the lanes.
        const int64_t shift = report.clock == AxisClock::kStream ? -raw.ownOffsetUs : 0;
        auto take = [&](int64_t from, int64_t to) {
            // value_or starts the range from the first time taken, so that a zero does not stretch
            // it.
            start = std::min(start.value_or(from + shift), from + shift);
            end = std::max(end.value_or(to + shift), to + shift);
        };
        if (raw.firstUs) take(*raw.firstUs, *raw.lastUs);
        // Losses after the last packet still belong on the page.
        for (const auto& entry : raw.events) take(entry.second.firstUs, entry.second.lastUs);
    }
    // With nothing read, the range is 0 to 0.
    report.startUs = start.value_or(0);
    report.endUs = std::max(end.value_or(0), report.startUs);
    // The width follows the time recorded, not the span: pauses hold no
    // bucket, and the picture leaves long ones out.
    std::set<int64_t> busy;
    // The set holds a second once however many lanes share it: two lanes over the same 600 s count
    // 600, not 1200.
    for (const RawLane& raw : lanes) {
        const int64_t shift = report.clock == AxisClock::kStream ? -raw.ownOffsetUs : 0;
        for (const auto& entry : raw.seconds)
            busy.insert(FloorDiv(entry.first * kSecond + shift, kSecond));
    }
    // A width given in the options goes before the computed one.
    const int64_t bucketSeconds = options.bucketSeconds.value_or(
        BucketSecondsFor(static_cast<int64_t>(busy.size()) * kSecond));
    report.bucketUs = bucketSeconds * kSecond;
    for (const RawLane& raw : lanes)
        report.lanes.push_back(Gather(raw, report.clock, bucketSeconds));
    return report;
}

}  // namespace zrsp_tool::report
