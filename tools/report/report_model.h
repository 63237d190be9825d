// The aggregated picture of one or more recordings that `zrsp report` draws
// and `zrsp report --json` writes: per lane (one recording) its summary, its
// segments and gaps, per-bucket video and audio figures, and marks for what
// went wrong, all on one shared time axis. Both writers read only this, so
// the page and the JSON cannot disagree. Sizes grow with the number of
// buckets, segments and marks, never with the number of frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp_tool::report {

// What the shared axis counts.
enum class AxisClock {
    kUtc,        // the recorders' wall clock, UTC microseconds since 1970
    kTimeOfDay,  // time codes without a date: microseconds since midnight (UTC)
    kStream,     // each recording's own timeline, from its start
};
const char* AxisClockKey(AxisClock clock);  // "utc", "timeOfDay", "stream"

// Figures of one bucket of the axis (only buckets holding a packet are kept).
struct Bucket {
    int64_t startUs = 0;  // on the axis; the bucket lasts Report::bucketUs
    uint64_t videoBytes = 0, videoFrames = 0, keyFrames = 0;
    uint64_t audioBytes = 0, audioFrames = 0;
    std::optional<uint64_t> firstOffset;  // smallest input offset of its packets
    // How much of the bucket the recording's segments cover: rates are per
    // second recorded, so a bucket cut by a pause or an end is not shown low.
    int64_t coveredUs = 0;
    double VideoBitsPerSecond() const;
    double VideoFramesPerSecond() const;
    double AudioBytesPerSecond() const;
};

enum class MarkType { kDamaged, kRecovered, kDropped, kLostBlocks, kLostFrames, kSkipped };
constexpr MarkType kMarkTypes[] = {MarkType::kDamaged,    MarkType::kRecovered,
                                   MarkType::kDropped,    MarkType::kLostBlocks,
                                   MarkType::kLostFrames, MarkType::kSkipped};
const char* MarkKey(MarkType type);    // "damaged", "lostBlocks", ... (JSON, CSS classes)
const char* MarkLabel(MarkType type);  // "damaged frames", "lost blocks", ...

// The events of one type within one bucket, as one mark.
struct Mark {
    MarkType type = MarkType::kDamaged;
    int64_t firstUs = 0, lastUs = 0;  // on the axis: the first and last event
    uint64_t events = 0;
    uint64_t count = 0;  // frames (blocks for lost blocks) the events tell of
    uint64_t bytes = 0;
    std::optional<uint64_t> offset;  // of the first event in the input
};

// A continuous stretch, and the pause in front of the next one.
struct SegmentSpan {
    int64_t startUs = 0, endUs = 0;  // on the axis
    std::optional<uint64_t> offset;
    uint64_t videoFrames = 0, audioFrames = 0;
};
struct Gap {
    int64_t fromUs = 0, toUs = 0;    // on the axis: end of one segment, start of the next
    int64_t jumpUs = 0;              // the clock's jump beyond one frame interval
    std::optional<uint64_t> offset;  // where the next segment starts in the input
};
// Where audio packets come, to the second.
struct AudioRun {
    int64_t startUs = 0, endUs = 0;
};

// A key frame a lane can show as a picture: the first of each second.
struct KeyFrameAt {
    int64_t atUs = 0;    // on the axis
    int64_t timeUs = 0;  // on the recording's own timeline, where a seek finds it
    std::optional<uint64_t> offset;
};

// Why a picture is on the lane: the axis is spread with them, and the
// places worth a look have one each where there is room.
enum class ThumbnailReason { kSegmentStart, kBeforeGap, kDamage, kSpread };
const char* ThumbnailReasonKey(
    ThumbnailReason reason);  // "segmentStart", "beforeGap", "damage", "spread"

struct Thumbnail {
    int64_t atUs = 0;    // on the axis: the key frame's time
    int64_t timeUs = 0;  // on the recording's timeline
    std::optional<uint64_t> offset;
    ThumbnailReason reason = ThumbnailReason::kSpread;
    bool decoded = false;  // false: the key frame does not decode (a placeholder is drawn)
    std::vector<uint8_t> jpeg;
};

struct Lane {
    std::string name;                   // the input as named on the command line
    std::optional<std::string> sha256;  // of the file, hex (where it was read from one)
    zrsp::recording::Format format = zrsp::recording::Format::kNone;
    std::string clock;  // the recording's own clock: "recorder", "timeCode", "caller", "none"
    std::optional<int64_t> originUtcUs;  // wall clock at its timeline's 0
    int64_t axisOffsetUs = 0;            // axis position of its timeline's 0
    std::vector<zrsp::recording::StreamInfo> streams;
    zrsp::recording::Stats stats;
    uint64_t sizeBytes = 0;
    std::optional<int64_t> firstUs, lastUs;  // on the axis: first packet, end of the last
    uint64_t recordedUs = 0;                 // the segments' lengths together
    std::vector<SegmentSpan> segments;
    std::vector<Gap> gaps;
    std::vector<Bucket> buckets;
    std::vector<Mark> marks;
    std::vector<AudioRun> audio;
    std::vector<KeyFrameAt> keyFrames;  // in time order, one per second at most
    std::vector<Thumbnail> thumbnails;  // in time order
    std::string thumbnailNote;          // why a lane has no pictures, where it has none
};

struct Report {
    std::string generator;  // "zrsp 1.2.0"
    AxisClock clock = AxisClock::kStream;
    int64_t bucketUs = 1000000;
    int64_t startUs = 0, endUs = 0;  // the axis' extent: every lane within it
    std::vector<Lane> lanes;
    int thumbnailWidth = 0;  // of the pictures' JPEGs; 0: the page has no pictures
    // What the page leaves out and no lane can show (recordings a catalogue
    // holds without a clock), in the reader's words.
    std::vector<std::string> notes;
};

}  // namespace zrsp_tool::report
