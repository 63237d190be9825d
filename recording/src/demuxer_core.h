// The implementation behind Demuxer: takes the library's frames from a
// FrameReader, builds packets with their times, and announces streams,
// segments and events. Split over three units: this one's .cpp (streams,
// segments, events, the output queue), demuxer_video.cpp (video packets, in
// the steps whose units hold the video timing: video_clock, wall_clock,
// gap_detector, decode_order, header_carry), demuxer_audio.cpp (audio
// packets, the audio clock and the 8-bit codec guess).
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "audio_guess.h"
#include "audio_placement.h"
#include "decode_order.h"
#include "framing_traits.h"
#include "gap_detector.h"
#include "header_carry.h"
#include "output_hold.h"
#include "packet_bytes.h"
#include "reused_queue.h"
#include "run_starts.h"
#include "segment_book.h"
#include "video_bytes.h"
#include "video_clock.h"
#include "wall_clock.h"
#include "zrsp/demuxer.h"
#include "zrsp/frame_reader.h"

namespace zrsp::recording {

// The timing of the current video stream, one step each.
struct VideoTiming {
    int stream = -1;
    VideoClock clock;   // VOP times and the frame interval
    WallClock wall;     // the real time of each frame
    DecodeOrder order;  // pts and dts
    GapDetector gaps;   // jumps of the time between reference frames
};

// The clock of one audio stream.
struct AudioTiming {
    int stream = -1;
    int64_t anchor = 0;    // pts of the first sample counted
    uint64_t samples = 0;  // counted since
    bool anchored = false;
    bool started = false;  // anchored once: a new anchor never goes back before anchor + samples
};

// Everything that decides the times of the packets still to come, with the
// segment they are counted in: copied whole at a seek point and restored
// when playing on from there.
struct TimingState {
    bool originSet = false;
    int64_t originUtcUs = 0;
    VideoTiming video;
    std::vector<AudioTiming> audio;  // by order of the audio streams
    int currentAudio = -1;           // index into `audio` of the run in progress
    // Audio is anchored anew at the start and after a gap: at the first
    // video frame of the stretch where that frame is known (stretchKnown),
    // else at the next video packet.
    bool audioAnchorWanted = true;
    bool stretchKnown = false;
    int64_t stretchStartUs = 0;
    AudioPlacement placement;  // where audio lies among the video packets
    int64_t utcOffsetUs = 0;   // utc minus timeline within the segment
    bool haveVideoClock = false;
    int64_t videoClockUs = 0;   // arrival time of the last video packet on the timeline
    bool lastWasAudio = false;  // the packet before was audio (for the drift)
    int64_t lastAudioUs = 0;
    bool videoDropPending = false, audioDropPending = false;
    uint64_t skippedFrames = 0, skippedBytes = 0;
    std::optional<uint64_t> skippedOffset;
};

class Demuxer::Core {
public:
    Core(Options options, ReaderOptions reader);

    // Packets whose bytes lie in `chunk` share it instead of copying them.
    void Feed(std::shared_ptr<const uint8_t> chunk, size_t size) {
        reader_.Feed(chunk.get(), size);
        bytes_.SetChunk(std::move(chunk), size);
    }
    // Bytes the caller may reuse at once: copied into a chunk of our own.
    void Feed(const uint8_t* data, size_t size) {
        std::shared_ptr<uint8_t[]> chunk = chunks_.Take(size);
        if (size > 0) std::memcpy(chunk.get(), data, size);
        Feed(std::shared_ptr<const uint8_t>(chunk, chunk.get()), size);
    }

    // Detects the format as soon as enough has been fed; true once known.
    bool Detect() { return reader_.Detect(); }
    void Finish();
    bool Next(Output* out);
    bool finished() const { return finished_; }

    Format format() const { return reader_.format(); }
    const std::vector<StreamInfo>& streams() const { return streams_; }
    const std::vector<Segment>& segments() const { return segments_.list(); }
    const Stats& stats() const { return stats_; }
    ClockSource clockSource() const { return clock_; }
    std::optional<int64_t> originUtcUs() const {
        return t_.originSet ? std::optional<int64_t>(t_.originUtcUs) : std::nullopt;
    }

    // Seeking (Recording): the state before a key frame, and a core that
    // goes on from it.
    struct SeekPoint {
        int64_t timeUs = 0;          // of the key frame
        uint64_t restartOffset = 0;  // where the library is restarted
        TimingState timing;
        SegmentBook::Position segments;  // the segments are the scan's
        ClockSource clock = ClockSource::kNone;
        size_t streamCount = 0;
        std::vector<uint8_t> sequence;  // visual object sequence headers seen
        // The audio the library hands out again before the key frame (format
        // 5) was held, waiting for it, and goes through once more; otherwise
        // what comes before the key frame is left out.
        bool replay = false;
        // The first video frame handled again: the key frame's, or one in
        // front of it where the state is a run's before it.
        std::optional<uint64_t> keyFrameOffset;
        // The state is the one before a run of audio (run_starts.h) whose
        // first frame lies here: from there on everything is handled again,
        // what the library hands out in front of it is left out.
        std::optional<uint64_t> replayFrom;
        // Read from the start of the recording instead: the audio of the key
        // frame's time lies too far in front of it.
        bool fromStart = false;
        std::optional<uint64_t> soughtOffset;  // of the key frame's library frame
    };
    // Called with each key video packet that could start playback, with the
    // state as it was before it; set by Recording during its scan.
    std::function<void(const SeekPoint&)> onSeekPoint;
    void RestoreFrom(const SeekPoint& point, const std::vector<StreamInfo>& streams,
                     const std::vector<Segment>& segments);
    // Reading from the start for a key frame further in: the video in front
    // of it is not handed out, and carries nothing into it.
    void LeaveOutVideoBefore(std::optional<uint64_t> offset) { soughtOffset_ = offset; }
    // Reading again from the start after a scan: the streams met are the
    // scan's, with its indexes, and none is announced again.
    void ExpectStreams(const std::vector<StreamInfo>& streams);

private:
    void Handle(const ReaderItem& item);
    void HandleNote(const LibraryNote& note);
    void OnVideo(const LibraryFrame& frame);
    void OnAudio(const LibraryFrame& frame);
    void OnDamaged(const LibraryFrame& frame);
    void DamagedAudioSlot(const LibraryFrame& frame);
    void LostAudioSlot(uint64_t payloadBytes);
    void KeepAudioSlot(uint64_t samples);  // of the current audio run
    void FinishAudio(bool force);

    // Streams, segments, events, outputs.
    int AddStream(StreamInfo info, bool announce);
    void Announce(int stream);
    Event MakeEvent(EventType type) const;
    void Emit(const Event& event);
    void EmitPacket(const Packet& packet, std::vector<uint8_t> owned);
    void FlushSkipped();
    // The packet of a frame the input ends in: flagged, counted, told.
    void NoteTruncated(Packet* packet, const LibraryFrame& frame);

    // Video, in the order OnVideo takes its steps.
    struct VideoBytes {
        const uint8_t* data = nullptr;
        size_t size = 0;
        std::optional<uint64_t> offset;  // of data[0] in the input
        size_t prepended = 0;            // bytes put in front of the library's frame
        std::vector<uint8_t> owned;      // what data points to, when not the library's
    };
    VideoBytes AssembleVideo(const LibraryFrame& frame);
    void SkipBeforeKey(const LibraryFrame& frame, std::optional<uint64_t> offset);
    void PassOverBeforeKey(const LibraryFrame& frame);
    void DecideClock(const LibraryFrame& frame, const FrameHeaders& headers);
    std::optional<SeekPoint> SeekPointBefore(const LibraryFrame& frame, const VideoBytes& bytes);
    void StateInto(SeekPoint* point) const;
    void FollowAudioRun(const LibraryFrame& frame);
    void ReadAgainFromRun(SeekPoint* point);
    std::optional<int64_t> AudioEndUs() const;
    bool Replaying(std::optional<uint64_t> offset);
    int DeclareVideo(const LibraryFrame& frame, const FrameHeaders& headers, const uint8_t* data,
                     size_t size);
    void LeaveOutOfPlace(const LibraryFrame& frame, std::optional<uint64_t> offset);
    struct WallTime {
        int64_t wallUs = 0;
        std::optional<GapVerdict> gap;
    };
    WallTime ReadWallClock(const LibraryFrame& frame, int64_t ticks, bool reference);
    int64_t InitialWallUs(const LibraryFrame& frame, int64_t ticks) const;
    void StartStretchAfterGap(int64_t ticks, WallTime* wall, std::optional<uint64_t> offset);
    Packet StampVideo(const LibraryFrame& frame, const VideoBytes& bytes, int64_t ticks,
                      VideoFrameRole role, bool key, const WallTime& wall);
    void TimeAudioByVideo(int64_t clockUs, bool gap);
    void EmitVideo(const LibraryFrame& frame, const Packet& packet, std::vector<uint8_t> owned);
    int64_t FrameIntervalUs() const { return t_.video.clock.TicksToUs(t_.video.clock.interval()); }

    // Audio.
    struct Held {
        Packet packet;  // pts not yet given
        std::vector<uint8_t> bytes;
        int audio = -1;            // index into t_.audio
        bool timed = false;        // pts given
        uint64_t skipSamples = 0;  // a damaged frame's samples: a slot, no packet
    };
    int AudioStreamFor(const FrameInfo& record);
    void ReleaseAudio(bool force);
    void AnchorAudio(int64_t timeUs);
    void CheckAudioPosition(Held* held);
    void AudioPositionBeforeVideo(int64_t clockUs);
    void TimeAudio(Held* held);
    void EmitAudio(Held* held);
    void DecideCodec(int audioIndex, bool force);
    bool CodecPending(int audioIndex) const;

    Options options_;
    FrameReader reader_;
    FramingTraits framing_;  // of the format, once known
    bool framingKnown_ = false;
    std::vector<StreamInfo> streams_;
    SegmentBook segments_;
    Stats stats_;
    TimingState t_;
    ClockSource clock_ = ClockSource::kNone;
    bool clockDecided_ = false;
    bool finishCalled_ = false, finished_ = false, tailDone_ = false;
    bool skipUntilVideo_ = false;  // after a restart: what comes before the key frame is left out
    std::optional<uint64_t> skipUntilOffset_;
    std::optional<uint64_t> replayFrom_;  // after a restart: what is handled again from here on
    std::optional<uint64_t>
        soughtOffset_;  // after a restart: video in front of it is not handed out
    bool replayReached_ = false;
    // During a scan: the state before the audio handed out since the last
    // video frame, where that audio can be read again from its first frame.
    bool inAudioRun_ = false;
    RunStarts<SeekPoint> runs_{64};
    bool seekPointMade_ = false;
    uint64_t startOffset_ = 0;

    ReusedQueue<Output> queue_;
    // The reader's item, kept from one call to the next: a frame's record is
    // large, and made anew for every frame it would cost more than the rest
    // of its way to a small packet.
    ReaderItem item_;
    ChunkPool chunks_;
    PacketBytes bytes_;
    OutputHold hold_;
    std::vector<bool> announced_;
    // Restored for a seek: the streams the scan found, and the next of them
    // that a stream met from here stands for.
    size_t scannedStreams_ = 0, expectedStream_ = 0;

    std::deque<Held> held_;
    uint64_t heldSamplesUs_ = 0;
    std::vector<std::optional<EightBitCodecGuesser>> guessers_;  // by audio index, while guessing

    HeaderCarry headers_;  // video headers owed to the next video packet
    uint64_t videoFramesOut_ = 0;
};

}  // namespace zrsp::recording
