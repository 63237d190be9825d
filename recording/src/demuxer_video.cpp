// Video packets: their bytes, their stream, and their times.
//
// A frame's time comes from its VOP header as decoders compute it (the
// layer header's time base, modulo_time_base and vop_time_increment, group
// of VOP time codes), so a lost frame keeps its slot and B-frames their
// display time. Where no layer header could be decoded, frames are counted
// at the stated rate. The VOP clock is tied to the wall clock at the start:
// format 5 by the block's UTC second (the VOP time giving the fraction of a
// second), format 3 by its time codes, the others by the caller's start time.
// A jump of the wall clock between reference frames beyond the gap
// threshold, or backwards, begins a new segment.
#include <algorithm>

#include "block_clock.h"
#include "demuxer_core.h"
#include "time_math.h"

namespace zrsp::recording {

namespace {
constexpr int64_t kDayUs = 86400 * kMicrosPerSecond;
constexpr int64_t kMinGapUs = 200000;

bool LayerChanged(const LayerHeader& a, const LayerHeader& b) {
    return a.width != b.width || a.height != b.height ||
           a.timeIncrementResolution != b.timeIncrementResolution ||
           a.fixedVopRate != b.fixedVopRate || a.fixedVopTimeIncrement != b.fixedVopTimeIncrement;
}

bool Headerless(Format format) {
    return format == Format::kElementary || format == Format::kTimedBlocks;
}
}  // namespace

int64_t Demuxer::Core::TicksToUs(int64_t ticks) const {
    return Rescale(ticks, kMicrosPerSecond, t_.video.resolution);
}

int64_t Demuxer::Core::UsToTicks(int64_t us) const {
    return Rescale(us, t_.video.resolution, kMicrosPerSecond);
}

int64_t Demuxer::Core::GapThresholdUs() const {
    if (options_.gapThresholdUs > 0) return options_.gapThresholdUs;
    return std::max(kMinGapUs, 10 * TicksToUs(t_.video.interval));
}

void Demuxer::Core::DecideClock(const LibraryFrame& f, const FrameHeaders& h) {
    if (clockDecided_) return;
    clockDecided_ = true;
    if (reader_.format() == Format::kTimedBlocks && f.blockUtcSeconds)
        clock_ = ClockSource::kRecorder;
    else if (reader_.format() == Format::kMagic && h.gov)
        clock_ = ClockSource::kTimeCode;
    else if (options_.startUtcUs)
        clock_ = ClockSource::kCaller;
    else
        clock_ = ClockSource::kNone;
    if (clock_ == ClockSource::kTimeCode && options_.startUtcUs)
        t_.video.dayUs = FloorDiv(*options_.startUtcUs, kDayUs) * kDayUs;
}

int64_t Demuxer::Core::InitialWallUs(const LibraryFrame& f, int64_t ticks) const {
    const VideoTiming& v = t_.video;
    switch (clock_) {
    case ClockSource::kRecorder:
        if (f.blockUtcSeconds) {
            // The block states the second; the VOP time, where in it.
            const int64_t within = ticks - FloorDiv(ticks, v.resolution) * v.resolution;
            return *f.blockUtcSeconds * kMicrosPerSecond + TicksToUs(within);
        }
        break;
    case ClockSource::kTimeCode: return v.dayUs + TicksToUs(ticks);
    default: break;
    }
    if (!t_.originSet) return options_.startUtcUs.value_or(0);
    // A new video stream in the middle: the time goes on.
    return t_.timelineEndUs + t_.utcOffsetUs;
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
    vi.layer = h.layer ? h.layer : t_.video.layer;
    VideoTiming v;  // a new stream starts its own clock
    v.dayUs = t_.video.dayUs;
    if (vi.layer && vi.layer->rectangular && vi.layer->width > 0 && vi.layer->height > 0) {
        vi.width = vi.layer->width;
        vi.height = vi.layer->height;
    } else {
        vi.width = static_cast<uint32_t>(std::max(r.width, 0));
        vi.height = static_cast<uint32_t>(std::max(r.height, 0));
    }
    const bool statedRate = r.frameRate >= 1 && r.frameRate <= 120;
    if (vi.layer) {
        const LayerHeader& layer = *vi.layer;
        vi.pixelAspect = {layer.parWidth, layer.parHeight};
        vi.reorders = layer.MayReorder();
        v.resolution = layer.timeIncrementResolution;
        if (layer.fixedVopRate && layer.fixedVopTimeIncrement > 0) {
            v.interval = layer.fixedVopTimeIncrement;
            v.fixedInterval = true;
        } else if (v.resolution <= 120) {
            v.interval =
                1;  // encoders that state no rate count whole frames (ffmpeg: the rate itself)
        } else {
            v.interval = std::max<int64_t>(1, v.resolution / (statedRate ? r.frameRate : 25));
        }
        vi.frameRate = {v.resolution, v.interval};
    } else {
        v.resolution = statedRate ? r.frameRate : 25;
        v.interval = 1;
        v.fixedInterval = true;
        vi.frameRate = {v.resolution, 1};
    }
    v.reorders = vi.reorders;
    v.layer = vi.layer;
    info.timeBase = {1, v.resolution};
    info.firstOffset = f.offset;
    if (h.vopAt < size) vi.codecData = CodecData(sequence_, data, h.vopAt);
    v.stream = AddStream(std::move(info), true);
    t_.video = v;
    return v.stream;
}

void Demuxer::Core::OnVideo(const LibraryFrame& f) {
    const Format format = reader_.format();
    VideoTiming& v = t_.video;

    // The packet's bytes: headers the splitter left elsewhere are put back
    // in front, and a recovered frame's trailing headers go to the next one.
    std::vector<uint8_t> prefix;
    std::optional<uint64_t> prefixOffset;
    if (f.leading && f.leadingSize > 0) {
        std::vector<uint8_t> sequence = VisualObjectSequence(f.leading, f.leadingSize);
        if (!sequence.empty()) sequence_ = std::move(sequence);
        tail_.clear();  // bytes from before a new run belong to a frame that is lost
        tailOffset_.reset();
        if (f.recovered) {
            const size_t at = NextKeyHeaders(f.leading, f.leadingSize, 0);
            if (at < f.leadingSize) {
                prefix.assign(f.leading + at, f.leading + f.leadingSize);
                stats_.bytesInFrames += prefix.size();  // in no frame of the library's, but written
                prefixOffset = f.OffsetBefore(f.leadingSize - at);
            }
        }
    } else if (!tail_.empty()) {
        prefix = std::move(tail_);
        prefixOffset = tailOffset_ ? tailOffset_ : f.OffsetBefore(prefix.size());
        tail_.clear();
        tailOffset_.reset();
    }
    size_t bodySize = f.size;
    if (f.recovered && Headerless(format)) {
        const FrameHeaders own = InspectVideo(f.data, f.size, nullptr);
        const size_t split = NextKeyHeaders(f.data, f.size, std::min(own.vopAt + 4, f.size));
        if (split < f.size) {
            tail_.assign(f.data + split, f.data + f.size);
            if (format == Format::kElementary && f.offset) tailOffset_ = *f.offset + split;
            bodySize = split;
        }
    }
    std::vector<uint8_t> owned;
    const uint8_t* data = f.data;
    size_t size = bodySize;
    std::optional<uint64_t> offset = f.offset;
    if (!prefix.empty()) {
        owned = std::move(prefix);
        owned.insert(owned.end(), f.data, f.data + bodySize);
        data = owned.data();
        size = owned.size();
        offset = prefixOffset;
    }
    const size_t prepended = size - bodySize;
    if (f.closedByEnd && !f.partial) {
        // The recorder's padding of its last block is no part of the picture.
        const size_t kept = WithoutTrailingPadding(data, size);
        stats_.trailingPaddingBytes += size - kept;
        size = kept;
    }

    // What the bytes say.
    const FrameHeaders h = InspectVideo(data, size, v.layer ? &*v.layer : nullptr);
    const bool key = h.vop ? h.vop->codingType == kIVop && h.vop->coded
                           : !f.recovered && f.record->frameSubtype == ZRSP_SUBTYPE_KEY;
    const bool placeholder = h.vop && !h.vop->coded;
    const bool newStream = v.stream < 0 ||
                           (h.layer && v.layer && LayerChanged(*h.layer, *v.layer)) ||
                           (h.layer && !v.layer);
    if (newStream && !key) {
        // Nothing can decode frames before the first key frame.
        if (t_.skippedFrames == 0) t_.skippedOffset = offset;
        ++t_.skippedFrames;
        t_.skippedBytes += f.inputBytes;
        stats_.bytesInFrames += f.inputBytes;
        return;
    }
    FlushSkipped();
    DecideClock(f, h);

    // A place to start playing from, with the timing as it is before this frame.
    std::optional<SeekPoint> seekPoint;
    if (onSeekPoint && key && !newStream && !placeholder && !f.partial) {
        const std::optional<uint64_t> restart =
            format == Format::kTimedBlocks ? f.RestartOffset(prepended) : offset;
        bool clean = held_.empty();
        bool replay = false;
        if (!clean && restart && format == Format::kTimedBlocks) {
            replay = std::all_of(held_.begin(), held_.end(), [&](const Held& held) {
                return held.packet.offset && *held.packet.offset > *restart && !held.timed &&
                       !CodecPending(held.audio);
            });
            clean = replay;
        }
        if (restart && clean) {
            seekPoint.emplace();
            seekPoint->restartOffset = *restart;
            seekPoint->timing = t_;
            seekPoint->clock = clock_;
            seekPoint->streamCount = streams_.size();
            seekPoint->sequence = sequence_;
            seekPoint->replay = replay;
            seekPoint->keyFrameOffset = f.offset;
        }
    }

    if (newStream) DeclareVideo(f, h, data, size);
    const int stream = v.stream;

    // The frame's time on the VOP clock, in ticks of the stream's time base.
    int64_t ticks;
    if (v.layer) {
        if (h.gov) v.vop.SetGroupOfVop(*h.gov);
        if (h.vop)
            ticks = v.vop.TimeOf(*h.vop, static_cast<uint32_t>(v.resolution));
        else
            ticks = v.haveLastTicks ? v.lastTicks + v.interval : 0;
        const int64_t bPts = v.ptsAnchor + (ticks - v.ptsAnchorTicks);
        if (h.vop && h.vop->codingType == kBVop && !placeholder && v.haveDts &&
            (bPts <= v.lastDts || (v.reorders && !v.firstRef && bPts >= v.prevRefPts))) {
            // A B-VOP shows between the two references it was decoded after.
            // One shown before what has been decoded already, or after the
            // later reference, lost a reference (cut out, damaged, or before
            // the start of an open group) or its time: nothing can decode it
            // and no time fits it in order, so it is left out as damaged.
            ++stats_.damagedFrames;
            stats_.damagedBytes += f.inputBytes;
            Event e = MakeEvent(EventType::kDamaged);
            e.media = MediaType::kVideo;
            e.stream = stream;
            e.offset = offset;
            e.bytes = f.inputBytes;
            Emit(e);
            t_.videoDropPending = true;
            return;
        }
        if (h.vop && !v.fixedInterval && !placeholder) {
            // The frame interval: the smallest step between the last few
            // times, once there are three (a P-VOP follows its I-VOP by the
            // B-frames between them).
            for (int k = 0; k < std::min(v.recentCount, 4); ++k) {
                const int64_t step =
                    ticks > v.recent[k] ? ticks - v.recent[k] : v.recent[k] - ticks;
                if (step > 0 && v.recentCount >= 2 &&
                    (v.smallestStep == 0 || step < v.smallestStep)) {
                    v.smallestStep = step;
                    v.interval = step;
                    streams_[static_cast<size_t>(stream)].video.frameRate = {v.resolution, step};
                }
            }
            v.recent[v.recentCount % 4] = ticks;
            ++v.recentCount;
        }
    } else {
        ticks = v.frameCount;
    }
    ++v.frameCount;
    v.lastTicks = ticks;
    v.haveLastTicks = true;
    const bool reference = !placeholder && (!h.vop || h.vop->codingType != kBVop);

    // The wall clock, and whether it jumped.
    bool gap = false, stalled = false;
    int64_t wall;
    if (!v.haveWall) {
        wall = InitialWallUs(f, ticks);
        v.haveWall = true;
        v.wallAnchorTicks = ticks;
        v.wallAnchorUs = wall;
        if (!t_.originSet) {
            t_.originSet = true;
            t_.originUtcUs = wall;
            t_.utcOffsetUs = wall;
        }
        v.ptsAnchorTicks = ticks;
        v.ptsAnchor = UsToTicks(wall - t_.utcOffsetUs);
    } else {
        wall = v.wallAnchorUs + TicksToUs(ticks - v.wallAnchorTicks);
        if (reference && clock_ == ClockSource::kRecorder && f.blockUtcSeconds) {
            // Within a run of blocks the VOP clock rules; the block's second
            // moves it only where the two disagree by more than a second and
            // a frame.
            const int64_t second = *f.blockUtcSeconds * kMicrosPerSecond;
            if (BlockSecondDisagrees(wall, *f.blockUtcSeconds, TicksToUs(v.interval))) {
                // The VOP clock started again (a new recording) or strayed:
                // the block's second holds, and the pts follow it.
                const int64_t within = ticks - FloorDiv(ticks, v.resolution) * v.resolution;
                wall = second + TicksToUs(within);
                v.wallAnchorTicks = ticks;
                v.wallAnchorUs = wall;
                v.ptsAnchorTicks = ticks;
                v.ptsAnchor = UsToTicks(wall - t_.utcOffsetUs);
            }
        }
        if (reference && clock_ == ClockSource::kTimeCode && v.haveRef &&
            wall < v.lastRefWallUs - kDayUs / 2) {
            // Past midnight: the time code starts again at 0; the clock and
            // the pts go on into the next day.
            v.dayUs += kDayUs;
            v.wallAnchorUs += kDayUs;
            wall += kDayUs;
            v.ptsAnchor += UsToTicks(kDayUs);
        }
        if (reference && v.haveRef) {
            // A clock that stands still is as broken as one that goes back:
            // two frames cannot share a time. Without a fixed rate the frame
            // interval is known from the second step on: until then a long
            // first step is the stream's rate, no gap.
            const bool intervalKnown = v.fixedInterval || v.smallestStep > 0;
            const int64_t delta = wall - v.lastRefWallUs;
            // Nor may a frame show before one decoded already (a damaged
            // time on a frame between them).
            stalled = v.haveDts && v.ptsAnchor + (ticks - v.ptsAnchorTicks) <= v.lastDts;
            gap = delta <= 0 || (intervalKnown && delta > GapThresholdUs()) || stalled;
        }
    }
    uint32_t flags = 0;
    if (gap) {
        const int64_t intervalUs = TicksToUs(v.interval);
        const int64_t expected = v.lastRefWallUs + intervalUs;
        const int64_t jump = wall - expected;
        const bool backwards = wall <= v.lastRefWallUs || stalled;
        if (backwards && (clock_ == ClockSource::kNone || clock_ == ClockSource::kCaller)) {
            // A VOP clock that starts again says nothing of the real time:
            // it goes on.
            wall = expected;
            v.wallAnchorTicks = ticks;
            v.wallAnchorUs = wall;
        }
        if (backwards || options_.gaps == GapPolicy::kClose)
            t_.utcOffsetUs = wall - t_.timelineEndUs;
        v.ptsAnchorTicks = ticks;
        v.ptsAnchor = UsToTicks(wall - t_.utcOffsetUs);
        v.firstRef = true;
        ++stats_.gaps;
        const int64_t timeUs = wall - t_.utcOffsetUs;
        StartSegment(timeUs,
                     clock_ != ClockSource::kNone ? std::optional<int64_t>(wall) : std::nullopt,
                     offset, jump);
        Event e = MakeEvent(EventType::kGap);
        e.timeUs = timeUs;
        e.utcUs = segments_.back().startUtcUs;
        e.offset = offset;
        e.jumpUs = jump;
        e.media = MediaType::kVideo;
        Emit(e);
        flags |= kPacketDiscontinuity;
        // The audio of the new stretch starts with this frame.
        t_.audioAnchorWanted = true;
        for (AudioTiming& a : t_.audio) a.anchored = false;
    }
    if (reference) {
        v.lastRefWallUs = wall;
        v.haveRef = true;
    }

    // pts from the VOP clock; dts in decode order.
    Packet p;
    p.stream = stream;
    p.type = MediaType::kVideo;
    p.pts = v.ptsAnchor + (ticks - v.ptsAnchorTicks);
    p.duration = v.interval;
    const int64_t delay = v.reorders ? v.interval : 0;
    if (placeholder) {
        p.dts = v.haveDts ? v.lastDts : p.pts - delay;
        // It shows nothing: where damage gives it a time before its dts, it
        // is shown at once.
        p.pts = std::max(p.pts, p.dts);
    } else if (!v.reorders) {
        p.dts = p.pts;
    } else {
        if (h.vop && h.vop->codingType == kBVop)
            p.dts = p.pts;
        else
            p.dts = v.firstRef ? p.pts - delay : v.prevRefPts;
        if (reference) {
            v.prevRefPts = p.pts;
            v.firstRef = false;
        }
        if (v.haveDts) p.dts = std::max(p.dts, v.lastDts + 1);
        p.dts = std::min(p.dts, p.pts);
    }
    v.lastDts = p.dts;
    v.haveDts = true;
    p.timeUs = TicksToUs(p.pts);
    if (clock_ != ClockSource::kNone) p.utcUs = wall;
    p.offset = offset;
    p.samples = 0;
    if (key) flags |= kPacketKey;
    if (f.recovered) flags |= kPacketRecovered;
    if (placeholder) flags |= kPacketPlaceholder;
    if (t_.videoDropPending) flags |= kPacketDropped;
    t_.videoDropPending = false;
    p.flags = flags;
    p.data = data;
    p.size = size;
    if (f.partial) NoteTruncated(&p, f);

    EnsureSegment(p.timeUs, p.utcUs, p.offset);
    p.segment = t_.segment;
    const int64_t clockUs = TicksToUs(p.dts + delay);

    if (seekPoint) {
        seekPoint->timeUs = p.timeUs;
        onSeekPoint(*seekPoint);
    }

    // Audio waiting for the video to tell its time; the drift of the audio
    // that came before.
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
        t_.audioSinceVideo = false;
        t_.videoSinceAudio = false;
        t_.haveAudioWindow = false;
        t_.haveRunVideo = false;
    }
    AudioPositionBeforeVideo(clockUs);
    if (t_.audioAnchorWanted && !held_.empty()) AnchorAudio(clockUs);
    ReleaseAudio(false);

    if (key)
        ++stats_.videoKeyFrames;
    else
        ++stats_.videoOtherFrames;
    if (f.recovered) {
        ++stats_.recoveredFrames;
        Event e = MakeEvent(EventType::kRecovered);
        e.timeUs = p.timeUs;
        e.utcUs = p.utcUs;
        e.offset = p.offset;
        e.bytes = size;
        e.media = MediaType::kVideo;
        e.stream = stream;
        Emit(e);
    }
    stats_.bytesInFrames += f.inputBytes;
    CountPacket(p, TicksToUs(p.duration));
    ++videoFramesOut_;
    EmitPacket(p, std::move(owned));
}

}  // namespace zrsp::recording
