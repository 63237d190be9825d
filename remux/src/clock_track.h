// The wall clock as a subtitle track: one cue a second showing the
// recorder's date and time. A cue begins where the clock enters its second
// and ends where it enters the next, or at the end of the last frame before
// a gap; a cue is written once its end is known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zrsp::remux {

class ClockTrack {
public:
    // text, start and duration on the output's timeline (microseconds)
    using CueOut =
        std::function<void(const std::string& text, int64_t startUs, int64_t durationUs)>;

    ClockTrack(bool withDate, CueOut out) : withDate_(withDate), out_(std::move(out)) {}

    // A frame shown from `timeUs` for `durationUs` at wall-clock `utcUs`;
    // `discontinuity`: time jumped before it.
    void Frame(int64_t timeUs, int64_t durationUs, int64_t utcUs, bool discontinuity);
    void Finish();

private:
    void Emit(int64_t endUs);

    bool withDate_;
    CueOut out_;
    std::optional<int64_t> second_;  // of the cue being shown
    int64_t startUs_ = 0;
    int64_t endUs_ = 0;  // of the last frame seen
};

}  // namespace zrsp::remux
