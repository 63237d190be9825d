// Recordings of one camera read as one: in the order of their wall clocks,
// on one timeline, with the streams they share as one stream each.
//
// Each part is first surveyed (read once, up to the end of the range where
// one is given): its streams, its span on the wall clock, its key frames.
// Then the parts are read again one after the other, from the bytes the
// survey kept as far as they go (kept_bytes.h). A part that begins
// before the one before it has ended is cut at its first key frame after
// that end; parts that overlap by more than a few seconds with different
// streams are taken for different cameras and refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remux_input.h"
#include "zrsp/recording.h"
#include "zrsp/remux.h"

namespace zrsp::remux {

class JoinedInput final : public RemuxInput {
public:
    // `progress`: bytes read over the survey and the reading, and the total
    // where every part's size is known.
    JoinedInput(std::vector<JoinedPart> parts, zrsp::recording::RecordingOptions options,
                std::function<void(uint64_t bytesRead, std::optional<uint64_t> total)> progress);
    ~JoinedInput() override;

    // Reads every part once; stops reading a part past `untilUtcUs`. Throws
    // Error: kFormat for a part that is no recording, kUsage for parts
    // without a date or that cannot be one camera's.
    void Survey(std::optional<int64_t> untilUtcUs);

    // On the joined timeline: a wall-clock time inside a part, or the start
    // of the next part for one between parts; none after the last.
    std::optional<int64_t> TimelineAt(int64_t utcUs) const;
    int64_t durationUs() const { return durationUs_; }
    // Over the survey and the reading, skipped bytes not counted.
    uint64_t bytesRead() const;
    // For the user: overlaps cut, parts left out.
    const std::vector<std::string>& notes() const { return notes_; }

    const std::string& name() const override { return name_; }
    const std::vector<zrsp::recording::StreamInfo>& streams() const override { return streams_; }
    zrsp::recording::ClockSource clockSource() const override { return clock_; }
    zrsp::recording::Stats stats() const override;
    bool Next(zrsp::recording::Output* out) override;
    int64_t Seek(int64_t timeUs) override;

    struct Part;

private:
    void Order();
    bool OpenNextPart();
    std::unique_ptr<zrsp::recording::Recording> OpenRecording(const Part& part, bool surveying);

    std::vector<std::unique_ptr<Part>> parts_;
    zrsp::recording::RecordingOptions options_;
    std::function<void(uint64_t, std::optional<uint64_t>)> progress_;
    uint64_t bytesDone_ = 0;  // by recordings read to their end
    std::optional<uint64_t> total_;
    std::string name_;
    std::vector<zrsp::recording::StreamInfo> streams_;
    zrsp::recording::ClockSource clock_ = zrsp::recording::ClockSource::kRecorder;
    std::vector<std::string> notes_;
    int64_t durationUs_ = 0;

    // Reading.
    size_t current_ = 0;  // the part read, when reading_
    bool reading_ = false;
    std::unique_ptr<zrsp::recording::Recording> recording_;
    zrsp::recording::Stats statsDone_;
    std::vector<int64_t> lastDts_;  // by joined stream
    std::vector<bool> started_;     // by joined stream, in the current part
};

}  // namespace zrsp::remux
