// Where audio lies in the stream among the video packets, as a coarse check
// of its sample clock. Audio comes in runs between video packets; a run lies
// after the video in front of it, and may hold what was recorded with the
// video in front of the run before (a recorder writes it once a block is
// sent): so it starts no earlier than the first video packet after the run
// before last, and no later than the next video packet (and its frame
// interval).
#pragma once

#include <cstdint>
#include <optional>

namespace zrsp::recording {

class AudioPlacement {
public:
    // The first video frame of a stretch: what came before it says nothing
    // of where the audio after it lies.
    void StartStretch();
    // A video packet, shown by `clockUs`. Where audio came since the packet
    // before: how far the latest of it started after this one, beyond a
    // frame interval (0 where it did not).
    std::optional<int64_t> Video(int64_t clockUs, int64_t intervalUs);
    // An audio frame; the first since a video packet begins a new run.
    void Audio();
    // Where the audio of this run may end at the earliest, where known.
    std::optional<int64_t> earliestEndUs() const {
        return haveEarliest_ ? std::optional<int64_t>(earliestUs_) : std::nullopt;
    }
    // An audio frame timed to start at `startUs`.
    void Timed(int64_t startUs) {
        audioSinceVideo_ = true;
        latestAudioStartUs_ = startUs;
    }
    // Audio timed anew: where it lies says nothing more of its clock.
    void Forget() { haveEarliest_ = false; }

private:
    bool videoSinceAudio_ = false;
    int64_t firstVideoSinceAudioUs_ = 0;
    bool haveRunVideo_ = false;
    int64_t runVideoUs_ = 0;  // the first video packet in front of the last run
    bool haveEarliest_ = false;
    int64_t earliestUs_ = 0;
    bool audioSinceVideo_ = false;
    int64_t latestAudioStartUs_ = 0;
};

}  // namespace zrsp::recording
