/*
 * Pulls items from the reader and turns them into packets, events and stream announcements on one
 * queue, from which the caller takes them one by one. Next empties that queue before it asks the
 * reader for more; Handle passes frames and notes to their handlers, which update the timing state
 * t_ and the statistics and queue what comes out. After a seek, the state set by RestoreFrom
 * decides which of the first items are passed over and which stream indexes are used again.
 */
#include "demuxer_core.h"

#include <algorithm>

#include "time_math.h"

namespace zrsp::recording {

Demuxer::Core::Core(Options options, ReaderOptions reader)
    : options_(std::move(options)), reader_(reader), startOffset_(reader.startOffset) {}

void Demuxer::Core::Finish() {
    finishCalled_ = true;
    reader_.Finish();
}

// Returns false both when the reader needs more bytes and at the end; finished_ is set only at the
// end. One item may queue several outputs or none, hence the loop.
bool Demuxer::Core::Next(Output* out) {
    for (;;) {
        if (!queue_.empty()) {
            queue_.TakeFront(out);
            return true;
        }
        if (finished_) return false;
        if (reader_.Next(&item_)) {
            Handle(item_);
            continue;
        }
        if (!finishCalled_ || !reader_.finished()) return false;
        if (!tailDone_) {
            // The end: what is still held comes out.
            tailDone_ = true;
            FlushSkipped();
            ReleaseAudio(true);
            if (TraitsOf(reader_.format()).detectedWithoutVideo &&
                stats_.videoKeyFrames + stats_.videoOtherFrames == 0 && reader_.foreignVideoAt()) {
                stats_.videoInAudioOnlyAt = reader_.foreignVideoAt();
                Event e = MakeEvent(EventType::kVideoInAudioOnly);
                e.offset = reader_.foreignVideoAt();
                Emit(e);
            }
            // Goes round again so that what the tail queued comes out first; finished_ is set on a
            // later pass that finds the queue empty.
            continue;
        }
        finished_ = true;
        return false;
    }
}

void Demuxer::Core::Handle(const ReaderItem& item) {
    if (!framingKnown_) {
        framing_ = TraitsOf(reader_.format());
        framingKnown_ = true;
    }
    stats_.leadingZeros = reader_.leadingZeros();
    // Counts from the start of the recording even where the reader began further in: a start
    // offset of 1000 and 200 bytes fed give 1200.
    stats_.bytesRead = startOffset_ + reader_.bytesFed();
    if (item.isNote) {
        if (skipUntilVideo_ && !Replaying(item.note.offset)) return;
        HandleNote(item.note);
        return;
    }
    const LibraryFrame& f = item.frame;
    if (skipUntilVideo_) {
        // The frames the restarted library hands out before the key frame
        // were counted in the state restored, but for the audio in front of
        // it that is read again.
        if (f.kind != FrameKind::kVideo) {
            if (!Replaying(f.offset)) return;
        } else {
            // Only a video frame known to lie before the key frame is passed over; one without an
            // offset ends the skipping at once.
            if (skipUntilOffset_ && f.offset && *f.offset < *skipUntilOffset_) {
                PassOverBeforeKey(f);
                return;
            }
            skipUntilVideo_ = false;
            replayFrom_.reset();
        }
    }
    // Comes before the frame is handled, so that the state saved for an audio run does not yet
    // count the run's first frame.
    if (onSeekPoint) FollowAudioRun(f);
    switch (f.kind) {
    case FrameKind::kVideo: OnVideo(f); break;
    case FrameKind::kAudio: OnAudio(f); break;
    case FrameKind::kAuxiliary:
        ++stats_.auxiliaryBlocks;
        stats_.bytesInFrames += f.inputBytes;
        break;
    case FrameKind::kDamaged: OnDamaged(f); break;
    case FrameKind::kDropped: break;  // its bytes are told by a note
    }
    // Only video ends an audio run; damage or auxiliary blocks between audio frames leave it open.
    if (f.kind == FrameKind::kVideo) inAudioRun_ = false;
}

void Demuxer::Core::FollowAudioRun(const LibraryFrame& f) {
    if (f.kind != FrameKind::kAudio || inAudioRun_) return;
    // Set before the checks below, so a run that cannot be saved at its first frame is not tried
    // again at a later one.
    inAudioRun_ = true;
    // Audio still held from before could not be had again from here, and
    // before the first video frame the state restored would lack its clock.
    if (!held_.empty() || !f.offset || !clockDecided_) return;
    StateInto(&runs_.Begin(*f.offset, AudioEndUs()));
}

// The latest end among the audio runs already started, in microseconds, or nothing if there is
// none. At 8000 Hz, an anchor of 16000 and 4000 samples end at 2500000.
std::optional<int64_t> Demuxer::Core::AudioEndUs() const {
    std::optional<int64_t> end;
    for (const AudioTiming& a : t_.audio) {
        if (!a.started) continue;
        const uint32_t rate = streams_[static_cast<size_t>(a.stream)].audio.sampleRate;
        const int64_t us = Rescale(a.anchor + static_cast<int64_t>(a.samples), kMicrosPerSecond,
                                   std::max<int64_t>(1, rate));
        end = end ? std::max(*end, us) : us;
    }
    return end;
}

// Stays true once an item at or past replayFrom_ has been met, even for later items without an
// offset; before that, an item without one is refused.
bool Demuxer::Core::Replaying(std::optional<uint64_t> offset) {
    if (!replayFrom_) return false;
    if (!replayReached_) {
        if (!offset || *offset < *replayFrom_) return false;
        // From here on the library hands out what the state restored has
        // not seen.
        replayReached_ = true;
    }
    return true;
}

void Demuxer::Core::HandleNote(const LibraryNote& note) {
    Event e;
    switch (note.type) {
    case NoteType::kDropped:
        e = MakeEvent(EventType::kDropped);
        stats_.droppedFrames += note.count;
        stats_.droppedBytes += note.bytes;
        break;
    case NoteType::kLostFrames:
        e = MakeEvent(EventType::kLostFrames);
        stats_.lostFrames += note.count;
        stats_.lostBytes += note.bytes;
        break;
    case NoteType::kLostBlocks:
        e = MakeEvent(EventType::kLostBlocks);
        stats_.lostBlocks += note.count;
        break;
    }
    e.media = note.media;
    e.offset = note.offset;
    e.bytes = note.bytes;
    e.count = note.count;
    // Frames counted by their slot keep their place in time.
    if (note.type != NoteType::kLostBlocks && (!note.media || *note.media == MediaType::kVideo)) {
        // A note that names no medium moves the video clock and also marks the next audio packet
        // below.
        t_.video.clock.Skip(note.count);
        t_.videoDropPending = true;
    }
    if (!note.media || *note.media == MediaType::kAudio) t_.audioDropPending = true;
    Emit(e);
    if (note.type == NoteType::kLostFrames && note.media == MediaType::kAudio)
        LostAudioSlot(note.bytes);
}

void Demuxer::Core::OnDamaged(const LibraryFrame& f) {
    ++stats_.damagedFrames;
    stats_.damagedBytes += f.inputBytes;
    Event e = MakeEvent(EventType::kDamaged);
    // The event names a medium only where the record states video or audio; damage of unknown kind
    // takes a video slot below.
    if (f.record->mediaType == ZRSP_MEDIA_VIDEO || f.record->mediaType == ZRSP_MEDIA_AUDIO)
        e.media = f.media;
    e.offset = f.offset;
    e.bytes = f.inputBytes;
    Emit(e);
    if (e.media == MediaType::kAudio) {
        t_.audioDropPending = true;
        DamagedAudioSlot(f);
    } else {
        t_.videoDropPending = true;
        t_.video.clock.Skip(1);
    }
}

namespace {
// A stream the scan found stands for one met again after a seek when it
// describes the same packets.
bool SameKind(const StreamInfo& a, const StreamInfo& b) {
    if (a.type != b.type || !(a.timeBase == b.timeBase)) return false;
    if (a.type == MediaType::kVideo)
        return a.video.width == b.video.width && a.video.height == b.video.height;
    // The codec is not compared: 8-bit audio may start out as mu-law here while the scan has
    // already decided otherwise.
    return a.audio.encoding == b.audio.encoding && a.audio.sampleRate == b.audio.sampleRate &&
           a.audio.bitsPerSample == b.audio.bitsPerSample && a.audio.channels == b.audio.channels;
}
}  // namespace

int Demuxer::Core::AddStream(StreamInfo info, bool announce) {
    if (expectedStream_ < scannedStreams_) {
        // After a seek: the streams come again in the order the scan met
        // them, with the indexes it gave (and the codec it decided). Where
        // the restarted library goes another way (damage it cuts otherwise),
        // streams of their own follow the scan's.
        if (SameKind(streams_[expectedStream_], info)) return static_cast<int>(expectedStream_++);
        // One mismatch ends the matching for good: this stream and those after it are appended
        // behind the scan's.
        expectedStream_ = scannedStreams_;
    }
    // streams_, announced_ and guessers_ share one index, so they grow together, and before
    // Announce looks the stream up.
    info.index = static_cast<int>(streams_.size());
    streams_.push_back(std::move(info));
    announced_.push_back(false);
    guessers_.emplace_back();
    if (announce) Announce(streams_.back().index);
    return streams_.back().index;
}

// Queues a stream once, however often it is called, so EmitAudio can call it for each packet and
// the stream still precedes its first packet.
void Demuxer::Core::Announce(int stream) {
    if (announced_[static_cast<size_t>(stream)]) return;
    announced_[static_cast<size_t>(stream)] = true;
    Output out;
    out.type = OutputType::kStream;
    out.stream = stream;
    queue_.push_back(std::move(out));
}

// Events are stamped with the end of what the segments hold so far, not with a time of their own;
// a segment number below 0 becomes 0.
Event Demuxer::Core::MakeEvent(EventType type) const {
    Event e;
    e.type = type;
    e.timeUs = segments_.endUs();
    if (clock_ != ClockSource::kNone && t_.originSet) e.utcUs = segments_.endUs() + t_.utcOffsetUs;
    e.segment = std::max(segments_.current(), 0);
    return e;
}

void Demuxer::Core::Emit(const Event& event) {
    Output out;
    out.type = OutputType::kEvent;
    out.event = event;
    queue_.push_back(std::move(out));
}

// Moving owned keeps its buffer in place, so a data pointer into it, as OnAudio sets for held
// audio, stays valid.
void Demuxer::Core::EmitPacket(const Packet& packet, std::vector<uint8_t> owned) {
    if (packet.stream >= 0 && static_cast<size_t>(packet.stream) < streams_.size())
        streams_[static_cast<size_t>(packet.stream)].lastOffset = packet.offset;
    // Filled in place, because Keep and Pass work on the queued packet itself and not on the
    // caller's copy.
    Output& out = queue_.emplace_back();
    out.type = OutputType::kPacket;
    out.stream = packet.stream;
    out.packet = packet;
    // Before the library is asked for more: its buffers may hold the bytes.
    bytes_.Keep(&out.packet, std::move(owned));
    hold_.Pass(&out.packet);
}

// Reports a run of skipped frames as one event and clears the counters, so a second call queues
// nothing.
void Demuxer::Core::FlushSkipped() {
    if (t_.skippedFrames == 0) return;
    Event e = MakeEvent(EventType::kSkipped);
    e.media = MediaType::kVideo;
    e.count = t_.skippedFrames;
    e.bytes = t_.skippedBytes;
    e.offset = t_.skippedOffset;
    stats_.skippedFrames += t_.skippedFrames;
    t_.skippedFrames = t_.skippedBytes = 0;
    t_.skippedOffset.reset();
    Emit(e);
}

// The event carries the held size in bytes and the expected size in count, 0 if unknown: 300 of
// 500 bytes give 300 and 500. stats_.truncated keeps only the latest case.
void Demuxer::Core::NoteTruncated(Packet* p, const LibraryFrame& f) {
    p->flags |= kPacketPartial;
    Stats::Truncation t;
    t.media = p->type;
    t.offset = p->offset;
    t.heldBytes = f.size;
    t.expectedBytes = f.expectedSize;
    stats_.truncated = t;
    Event e = MakeEvent(EventType::kTruncated);
    e.media = p->type;
    e.stream = p->stream;
    e.offset = p->offset;
    e.bytes = f.size;
    e.count = f.expectedSize.value_or(0);
    Emit(e);
}

// Matching starts at the first stream, and since all count as announced, those matched are not
// queued again.
void Demuxer::Core::ExpectStreams(const std::vector<StreamInfo>& streams) {
    streams_ = streams;
    scannedStreams_ = streams_.size();
    expectedStream_ = 0;
    announced_.assign(streams_.size(), true);
    guessers_.assign(streams_.size(), std::nullopt);
}

void Demuxer::Core::RestoreFrom(const SeekPoint& point, const std::vector<StreamInfo>& streams,
                                const std::vector<Segment>& segments) {
    t_ = point.timing;
    clock_ = point.clock;
    clockDecided_ = true;
    streams_ = streams;
    scannedStreams_ = streams_.size();
    // Streams met before the seek point are not expected again: with a streamCount of 2 out of 3,
    // the next new stream is compared with index 2.
    expectedStream_ = std::min(point.streamCount, scannedStreams_);
    announced_.assign(streams_.size(), true);
    guessers_.assign(streams_.size(), std::nullopt);
    segments_.RestoreTo(segments, point.segments);
    headers_.RestoreSequence(point.sequence);
    // With replay set nothing is skipped; otherwise items wait for the key frame, save those
    // Replaying lets through from replayFrom_ on.
    skipUntilVideo_ = !point.replay;
    skipUntilOffset_ = point.keyFrameOffset;
    replayFrom_ = point.replayFrom;
    replayReached_ = false;
    soughtOffset_ = point.soughtOffset;
}

}  // namespace zrsp::recording
