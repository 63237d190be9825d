// Builds the report's model: each recording is read once, front to back,
// into per-second figures (ReadLane); once all are read the shared axis and
// the bucket width are chosen and the figures gathered into buckets
// (BuildReport). Memory grows with the seconds a recording spans, not with
// its frames.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report_model.h"
#include "zrsp/recording.h"

namespace zrsp_tool::report {

// One recording as read, its times on its own clock: the wall clock (UTC
// microseconds) where it has one, else its timeline.
struct RawLane {
    struct Second {
        uint64_t videoBytes = 0, videoFrames = 0, keyFrames = 0;
        uint64_t audioBytes = 0, audioFrames = 0;
        std::optional<uint64_t> firstOffset;
        // The second's first key frame: its time on the timeline, on the
        // own clock, and its offset.
        std::optional<int64_t> keyTimeUs, keyOwnUs;
        std::optional<uint64_t> keyOffset;
    };
    struct EventSlot {
        uint64_t events = 0, count = 0, bytes = 0;
        std::optional<uint64_t> offset;
        int64_t firstUs = 0, lastUs = 0;
    };

    std::string name;
    std::optional<std::string> sha256;  // of the file, where it was read from one
    zrsp::recording::Format format = zrsp::recording::Format::kNone;
    zrsp::recording::ClockSource clock = zrsp::recording::ClockSource::kNone;
    bool dated = false;  // the clock gives the date too
    std::optional<int64_t> originUtcUs;
    int64_t ownOffsetUs = 0;  // own clock at timeline position 0
    std::vector<zrsp::recording::StreamInfo> streams;
    std::vector<zrsp::recording::Segment> segments;  // times on the timeline
    zrsp::recording::Stats stats;
    uint64_t sizeBytes = 0;
    std::optional<int64_t> firstUs, lastUs;                    // own clock
    std::map<int64_t, Second> seconds;                         // by whole second of the own clock
    std::map<std::pair<int64_t, MarkType>, EventSlot> events;  // by second and type
    std::vector<AudioRun> audio;                               // own clock
};

// Reads the whole recording. `startGiven`: the caller set the wall-clock
// start (RecordingOptions::demux.startUtcUs), so time codes have a date.
RawLane ReadLane(zrsp::recording::Recording* recording, bool startGiven);

struct BuildOptions {
    std::string generator;
    std::optional<int64_t> bucketSeconds;  // unset: from the seconds recorded
    std::vector<std::string> notes;        // for the reader: what no lane shows
};

// The model of the page. Lanes keep the order given.
Report BuildReport(const std::vector<RawLane>& lanes, const BuildOptions& options);

// The bucket width for a time recorded: the smallest of 1, 2, 5, 10, 15, 30 s, 1, 2,
// 5, 10, 15, 30 min, 1, 2, 3, 6, 12, 24 h (then whole days) that leaves at
// most kMaxBuckets buckets.
constexpr int64_t kMaxBuckets = 720;
// Marks of one type per lane, at most: beyond, one mark stands for the
// events of several adjacent buckets.
constexpr int64_t kMaxMarksPerType = 120;
int64_t BucketSecondsFor(int64_t spanUs);

}  // namespace zrsp_tool::report
