// Video packets: their bytes, their stream, and their times.
//
// OnVideo takes a frame through a row of steps, each with its own state:
// the bytes put back together, frames before the first key frame left out,
// a place to start playing from noted, the frame's time on the VOP clock
// (video_clock.h), B-VOPs that lost their place left out, the wall clock
// (wall_clock.h) and whether it jumped (gap_detector.h), then pts and dts
// (decode_order.h), and the audio waiting for the video's time. The VOP
// clock is tied to the wall clock at the start: by the block's UTC second
// where frames are stamped (the VOP time giving the fraction of a second),
// by time codes where they are the time of day, else by the caller's start
// time. A jump of the wall clock between reference frames beyond the gap
// threshold, or backwards, begins a new segment.
#include <algorithm>

#include "block_clock.h"
#include "demuxer_core.h"
#include "seek_start.h"
#include "time_math.h"

namespace zrsp::recording {

namespace {
bool LayerChanged(const LayerHeader& a, const LayerHeader& b) {
    return a.width != b.width || a.height != b.height ||
           a.timeIncrementResolution != b.timeIncrementResolution ||
           a.fixedVopRate != b.fixedVopRate || a.fixedVopTimeIncrement != b.fixedVopTimeIncrement;
}

VideoFrameRole RoleOf(const FrameHeaders& h) {
    if (h.vop && !h.vop->coded) return VideoFrameRole::kPlaceholder;
    if (h.vop && h.vop->codingType == kBVop) return VideoFrameRole::kBidirectional;
    return VideoFrameRole::kReference;
}
}  // namespace

void Demuxer::Core::OnVideo(const LibraryFrame& f) {
    VideoTiming& v = t_.video;
    VideoBytes bytes = AssembleVideo(f);
    if (onSeekPoint && runs_.videoPending())
        runs_.Video(f.offset,
                    framing_.joinsBlocks ? f.RestartOffset(bytes.prepended) : bytes.offset);

    // What the bytes say.
    const FrameHeaders h =
        InspectVideo(bytes.data, bytes.size, v.clock.layer() ? &*v.clock.layer() : nullptr);
    const bool key = h.vop ? h.vop->codingType == kIVop && h.vop->coded
                           : !f.recovered && f.record->frameSubtype == ZRSP_SUBTYPE_KEY;
    const VideoFrameRole role = RoleOf(h);
    const std::optional<LayerHeader>& layer = v.clock.layer();
    const bool newStream = v.stream < 0 || (h.layer && (!layer || LayerChanged(*h.layer, *layer)));
    if (newStream && !key) {
        SkipBeforeKey(f, bytes.offset);
        return;
    }
    FlushSkipped();
    DecideClock(f, h);

    std::optional<SeekPoint> seekPoint;
    if (key && !newStream && role != VideoFrameRole::kPlaceholder && !f.partial)
        seekPoint = SeekPointBefore(f, bytes);
    if (newStream) DeclareVideo(f, h, bytes.data, bytes.size);

    const int64_t ticks = v.clock.TimeOf(h.gov, h.vop);
    if (role == VideoFrameRole::kBidirectional && v.order.BidirectionalOutOfPlace(ticks)) {
        LeaveOutOfPlace(f, bytes.offset);
        return;
    }
    if (v.clock.Count(ticks, h.vop && role != VideoFrameRole::kPlaceholder))
        streams_[static_cast<size_t>(v.stream)].video.frameRate = {v.clock.resolution(),
                                                                   v.clock.interval()};

    WallTime wall = ReadWallClock(f, ticks, role == VideoFrameRole::kReference);
    if (wall.gap) StartStretchAfterGap(ticks, &wall, bytes.offset);
    if (role == VideoFrameRole::kReference) v.gaps.Reference(wall.wallUs);

    Packet p = StampVideo(f, bytes, ticks, role, key, wall);
    segments_.Ensure(p.timeUs, p.utcUs, p.offset);
    p.segment = segments_.current();
    if (seekPoint) {
        seekPoint->timeUs = p.timeUs;
        ReadAgainFromRun(&*seekPoint);
        seekPoint->soughtOffset = f.offset;
        onSeekPoint(*seekPoint);
        seekPointMade_ = true;
    }
    // The time the frame is shown by, which the audio around it follows.
    TimeAudioByVideo(v.clock.TicksToUs(p.dts + v.order.DelayOf(v.clock.interval())),
                     wall.gap.has_value());
    EmitVideo(f, p, std::move(bytes.owned));
}

// The packet's bytes: headers the splitter left elsewhere are put back in
// front, and a recovered frame's trailing headers go to the next one.
Demuxer::Core::VideoBytes Demuxer::Core::AssembleVideo(const LibraryFrame& f) {
    std::vector<uint8_t> prefix;
    std::optional<uint64_t> prefixOffset;
    if (f.leading && f.leadingSize > 0) {
        const size_t at = headers_.ReadLeading(f.leading, f.leadingSize);
        headers_.Forget();
        if (f.recovered && at < f.leadingSize) {
            prefix.assign(f.leading + at, f.leading + f.leadingSize);
            stats_.bytesInFrames += prefix.size();  // in no frame of the library's, but written
            prefixOffset = f.OffsetBefore(f.leadingSize - at);
        }
    } else if (headers_.owing()) {
        prefix = headers_.Take(&prefixOffset);
        if (!prefixOffset) prefixOffset = f.OffsetBefore(prefix.size());
    }
    size_t bodySize = f.size;
    if (f.recovered && framing_.cutAtStartCodes)
        bodySize = headers_.OweTrailingHeaders(f.data, f.size,
                                               framing_.joinsBlocks ? std::nullopt : f.offset);
    VideoBytes b;
    b.data = f.data;
    b.size = bodySize;
    b.offset = f.offset;
    if (!prefix.empty()) {
        b.owned = std::move(prefix);
        b.owned.insert(b.owned.end(), f.data, f.data + bodySize);
        b.data = b.owned.data();
        b.size = b.owned.size();
        b.offset = prefixOffset;
    }
    b.prepended = b.size - bodySize;
    if (f.closedByEnd && !f.partial) {
        // The recorder's padding of its last block is no part of the picture.
        const size_t kept = WithoutTrailingPadding(b.data, b.size);
        stats_.trailingPaddingBytes += b.size - kept;
        b.size = kept;
    }
    return b;
}

void Demuxer::Core::SkipBeforeKey(const LibraryFrame& f, std::optional<uint64_t> offset) {
    // Nothing can decode frames before the first key frame.
    if (t_.skippedFrames == 0) t_.skippedOffset = offset;
    ++t_.skippedFrames;
    t_.skippedBytes += f.inputBytes;
    stats_.bytesInFrames += f.inputBytes;
}

// After a seek, a frame the restarted library hands out in front of the key
// frame was counted in the state restored; but where the splitter cut the
// key frame at its VOP, this frame ends with the key frame's headers, which
// are owed to it as in a read from the start.
void Demuxer::Core::PassOverBeforeKey(const LibraryFrame& f) {
    if (f.recovered && framing_.cutAtStartCodes)
        headers_.OweTrailingHeaders(f.data, f.size, framing_.joinsBlocks ? std::nullopt : f.offset);
}

void Demuxer::Core::DecideClock(const LibraryFrame& f, const FrameHeaders& h) {
    if (clockDecided_) return;
    clockDecided_ = true;
    ClockEvidence e;
    e.ownClock = framing_.ownClock;
    e.blockStamped = f.blockUtcSeconds.has_value();
    e.timeCodeClock = framing_.timeCodeClock;
    e.timeCode = h.gov.has_value();
    e.callerStart = options_.startUtcUs.has_value();
    clock_ = ChooseClock(e);
    if (clock_ == ClockSource::kTimeCode) t_.video.wall.SetDay(TimeCodeDayUs(options_.startUtcUs));
}

// A place to start playing from, with the timing as it is before this frame.
std::optional<Demuxer::Core::SeekPoint> Demuxer::Core::SeekPointBefore(const LibraryFrame& f,
                                                                       const VideoBytes& b) {
    if (!onSeekPoint) return std::nullopt;
    const std::optional<uint64_t> restart =
        framing_.joinsBlocks ? f.RestartOffset(b.prepended) : b.offset;
    std::vector<HeldAudioState> held;
    held.reserve(held_.size());
    for (const Held& h : held_) held.push_back({h.packet.offset, h.timed, CodecPending(h.audio)});
    const SeekStart start = PlanSeekStart(restart, framing_.joinsBlocks, held);
    if (start == SeekStart::kNone) return std::nullopt;
    SeekPoint point;
    StateInto(&point);
    point.restartOffset = *restart;
    point.replay = start == SeekStart::kReplay;
    point.keyFrameOffset = f.offset;
    return point;
}

// Audio that plays from the key frame's time on may lie in front of it (a
// recorder writes the sound of a moment before its picture): the seek reads
// again from a run of audio before which all audio played earlier.
void Demuxer::Core::ReadAgainFromRun(SeekPoint* point) {
    uint64_t restart = 0;
    if (const auto* run = runs_.For(point->timeUs, framing_.joinsBlocks, &restart)) {
        const int64_t timeUs = point->timeUs;
        *point = run->state;
        point->timeUs = timeUs;
        point->restartOffset = restart;
        point->replayFrom = run->audioOffset;
        point->keyFrameOffset = run->videoOffset;
        return;
    }
    // No run to go back to near the start (audio there waits for the first
    // video frame): the first place to start reads from the start.
    if (!seekPointMade_) point->fromStart = true;
}

// Assigned field by field, so that a point reused keeps its storage.
void Demuxer::Core::StateInto(SeekPoint* point) const {
    point->timeUs = 0;
    point->restartOffset = 0;
    point->timing = t_;
    point->segments = segments_.position();
    point->clock = clock_;
    point->streamCount = streams_.size();
    point->sequence = headers_.sequence();
    point->replay = false;
    point->keyFrameOffset.reset();
    point->replayFrom.reset();
    point->fromStart = false;
    point->soughtOffset.reset();
}

int64_t Demuxer::Core::InitialWallUs(const LibraryFrame& f, int64_t ticks) const {
    const VideoClock& c = t_.video.clock;
    switch (clock_) {
    case ClockSource::kRecorder:
        if (f.blockUtcSeconds) {
            // The block states the second; the VOP time, where in it.
            return *f.blockUtcSeconds * kMicrosPerSecond + c.TicksToUs(c.WithinSecond(ticks));
        }
        break;
    case ClockSource::kTimeCode: return t_.video.wall.dayUs() + c.TicksToUs(ticks);
    default: break;
    }
    if (!t_.originSet) return options_.startUtcUs.value_or(0);
    // A new video stream in the middle: the time goes on.
    return segments_.endUs() + t_.utcOffsetUs;
}

int Demuxer::Core::DeclareVideo(const LibraryFrame& f, const FrameHeaders& h, const uint8_t* data,
                                size_t size) {
    StreamInfo info;
    info.type = MediaType::kVideo;
    VideoStreamInfo& vi = info.video;
    const FrameInfo& r = *f.record;
    if (!f.recovered) {
        // A frame the library did not recognise carries none of its fields.
        vi.statedWidth = r.width;
        vi.statedHeight = r.height;
        vi.statedFrameRate = r.frameRate;
    }
    vi.encoding = r.encoding;
    vi.layer = h.layer ? h.layer : t_.video.clock.layer();
    if (vi.layer && vi.layer->rectangular && vi.layer->width > 0 && vi.layer->height > 0) {
        vi.width = vi.layer->width;
        vi.height = vi.layer->height;
    } else {
        vi.width = static_cast<uint32_t>(std::max(r.width, 0));
        vi.height = static_cast<uint32_t>(std::max(r.height, 0));
    }
    if (vi.layer) {
        vi.pixelAspect = {vi.layer->parWidth, vi.layer->parHeight};
        vi.reorders = vi.layer->MayReorder();
    }
    // A new stream starts its own clocks; a time code clock keeps its day.
    VideoTiming v;
    v.clock = VideoClock(vi.layer, r.frameRate);
    v.wall = WallClock(v.clock.resolution(), t_.video.wall.dayUs());
    v.order = DecodeOrder(vi.reorders);
    vi.frameRate = {v.clock.resolution(), v.clock.interval()};
    info.timeBase = {1, v.clock.resolution()};
    info.firstOffset = f.offset;
    if (h.vopAt < size) vi.codecData = CodecData(headers_.sequence(), data, h.vopAt);
    v.stream = AddStream(std::move(info), true);
    t_.video = v;
    return v.stream;
}

// A B-VOP that lost its place: nothing can decode it and no time fits it in
// order, so it is left out as damaged.
void Demuxer::Core::LeaveOutOfPlace(const LibraryFrame& f, std::optional<uint64_t> offset) {
    ++stats_.damagedFrames;
    stats_.damagedBytes += f.inputBytes;
    Event e = MakeEvent(EventType::kDamaged);
    e.media = MediaType::kVideo;
    e.stream = t_.video.stream;
    e.offset = offset;
    e.bytes = f.inputBytes;
    Emit(e);
    t_.videoDropPending = true;
}

// The frame's wall clock time, and whether the time jumped before it.
Demuxer::Core::WallTime Demuxer::Core::ReadWallClock(const LibraryFrame& f, int64_t ticks,
                                                     bool reference) {
    VideoTiming& v = t_.video;
    WallTime w;
    if (!v.wall.anchored()) {
        w.wallUs = InitialWallUs(f, ticks);
        v.wall.Anchor(ticks, w.wallUs);
        if (!t_.originSet) {
            t_.originSet = true;
            t_.originUtcUs = w.wallUs;
            t_.utcOffsetUs = w.wallUs;
        }
        v.order.Anchor(ticks, v.clock.UsToTicks(w.wallUs - t_.utcOffsetUs));
        return w;
    }
    w.wallUs = v.wall.At(ticks);
    if (!reference) return w;
    if (clock_ == ClockSource::kRecorder && f.blockUtcSeconds &&
        BlockSecondDisagrees(w.wallUs, *f.blockUtcSeconds, FrameIntervalUs())) {
        // Within a run of blocks the VOP clock rules; where the two disagree
        // by more than a second and a frame, the VOP clock started again (a
        // new recording) or strayed: the block's second holds, and the pts
        // follow it.
        w.wallUs =
            *f.blockUtcSeconds * kMicrosPerSecond + v.clock.TicksToUs(v.clock.WithinSecond(ticks));
        v.wall.Anchor(ticks, w.wallUs);
        v.order.Anchor(ticks, v.clock.UsToTicks(w.wallUs - t_.utcOffsetUs));
    }
    if (clock_ == ClockSource::kTimeCode && v.gaps.haveReference() &&
        PassedMidnight(w.wallUs, v.gaps.lastReferenceUs())) {
        // The clock and the pts go on into the next day.
        v.wall.NextDay();
        w.wallUs += kDayUs;
        v.order.ShiftPts(v.clock.UsToTicks(kDayUs));
    }
    w.gap = v.gaps.Check(w.wallUs, v.order.ShowsBeforeDecoded(ticks), v.clock.intervalKnown(),
                         GapDetector::ThresholdUs(options_.gapThresholdUs, FrameIntervalUs()),
                         FrameIntervalUs());
    return w;
}

// A jump of the time: a new segment begins with this frame, and so does the
// audio of the new stretch.
void Demuxer::Core::StartStretchAfterGap(int64_t ticks, WallTime* w,
                                         std::optional<uint64_t> offset) {
    VideoTiming& v = t_.video;
    const GapVerdict& gap = *w->gap;
    if (gap.backwards && (clock_ == ClockSource::kNone || clock_ == ClockSource::kCaller)) {
        // A VOP clock that starts again says nothing of the real time: it
        // goes on.
        w->wallUs = gap.expectedUs;
        v.wall.Anchor(ticks, w->wallUs);
    }
    if (gap.backwards || options_.gaps == GapPolicy::kClose)
        t_.utcOffsetUs = w->wallUs - segments_.endUs();
    v.order.Anchor(ticks, v.clock.UsToTicks(w->wallUs - t_.utcOffsetUs));
    v.order.RestartReferences();
    ++stats_.gaps;
    const int64_t timeUs = w->wallUs - t_.utcOffsetUs;
    segments_.Start(timeUs,
                    clock_ != ClockSource::kNone ? std::optional<int64_t>(w->wallUs) : std::nullopt,
                    offset, gap.jumpUs);
    Event e = MakeEvent(EventType::kGap);
    e.timeUs = timeUs;
    e.utcUs = segments_.list().back().startUtcUs;
    e.offset = offset;
    e.jumpUs = gap.jumpUs;
    e.media = MediaType::kVideo;
    Emit(e);
    t_.audioAnchorWanted = true;
    for (AudioTiming& a : t_.audio) a.anchored = false;
}

// pts from the VOP clock; dts in decode order.
Packet Demuxer::Core::StampVideo(const LibraryFrame& f, const VideoBytes& b, int64_t ticks,
                                 VideoFrameRole role, bool key, const WallTime& w) {
    const VideoTiming& v = t_.video;
    const VideoStamp stamp = t_.video.order.Next(ticks, role, v.clock.interval());
    Packet p;
    p.stream = v.stream;
    p.type = MediaType::kVideo;
    p.pts = stamp.pts;
    p.dts = stamp.dts;
    p.duration = v.clock.interval();
    p.timeUs = v.clock.TicksToUs(p.pts);
    if (clock_ != ClockSource::kNone) p.utcUs = w.wallUs;
    p.offset = b.offset;
    p.samples = 0;
    if (key) p.restartOffset = framing_.joinsBlocks ? f.RestartOffset(b.prepended) : b.offset;
    uint32_t flags = 0;
    if (w.gap) flags |= kPacketDiscontinuity;
    if (key) flags |= kPacketKey;
    if (f.recovered) flags |= kPacketRecovered;
    if (role == VideoFrameRole::kPlaceholder) flags |= kPacketPlaceholder;
    if (t_.videoDropPending) flags |= kPacketDropped;
    t_.videoDropPending = false;
    p.flags = flags;
    p.data = b.data;
    p.size = b.size;
    if (f.partial) NoteTruncated(&p, f);
    return p;
}

// Audio waiting for the video to tell its time; the drift of the audio that
// came before.
void Demuxer::Core::TimeAudioByVideo(int64_t clockUs, bool gap) {
    if (t_.lastWasAudio && !t_.audioAnchorWanted) {
        const int64_t drift = t_.lastAudioUs - clockUs;
        stats_.maxDriftUs = std::max(stats_.maxDriftUs, drift < 0 ? -drift : drift);
    }
    t_.lastWasAudio = false;
    t_.haveVideoClock = true;
    t_.videoClockUs = clockUs;
    if (gap || !t_.stretchKnown) {
        // The first frame of a stretch: its audio starts here.
        t_.stretchKnown = true;
        t_.stretchStartUs = clockUs;
        t_.placement.StartStretch();
    }
    AudioPositionBeforeVideo(clockUs);
    if (t_.audioAnchorWanted && !held_.empty()) AnchorAudio(clockUs);
    ReleaseAudio(false);
}

void Demuxer::Core::EmitVideo(const LibraryFrame& f, const Packet& p, std::vector<uint8_t> owned) {
    if (p.key())
        ++stats_.videoKeyFrames;
    else
        ++stats_.videoOtherFrames;
    if (f.recovered) {
        ++stats_.recoveredFrames;
        Event e = MakeEvent(EventType::kRecovered);
        e.timeUs = p.timeUs;
        e.utcUs = p.utcUs;
        e.offset = p.offset;
        e.bytes = p.size;
        e.media = MediaType::kVideo;
        e.stream = p.stream;
        Emit(e);
    }
    stats_.bytesInFrames += f.inputBytes;
    segments_.Count(p, t_.video.clock.TicksToUs(p.duration));
    ++videoFramesOut_;
    if (soughtOffset_) {
        // Read again in front of the key frame sought for the state it
        // leaves, and left out: the key frame begins with its own headers,
        // none carried from a frame before it.
        if (f.offset && *f.offset < *soughtOffset_) return;
        soughtOffset_.reset();
    }
    EmitPacket(p, std::move(owned));
}

}  // namespace zrsp::recording
