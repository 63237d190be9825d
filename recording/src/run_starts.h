// Where a seek reads from so that no audio of the key frame's time or later
// is lost. Recorders write the sound of a moment ahead of its picture, by a
// frame or by more: audio that plays from the key frame's time on may lie in
// front of the key frame, and in front of frames before it. So the state is
// kept at the start of each of the latest runs of audio (the frames between
// two video frames) where no audio was held back; a seek goes back to the
// newest run before which all audio played ahead of the key frame, and
// reads everything from there again (what comes before the key frame is
// then left out by its time).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zrsp::recording {

template <typename State>
class RunStarts {
public:
    struct Run {
        State state;               // before the run's first audio frame
        uint64_t audioOffset = 0;  // of that frame in the input
        // Where the audio given its time before the run ends; none before.
        std::optional<int64_t> audioEndUs;
        bool videoSeen = false;                // the video frame after the run
        std::optional<uint64_t> videoOffset;   // of that frame
        std::optional<uint64_t> videoRestart;  // where the library hands it out first
    };

    explicit RunStarts(size_t capacity) : runs_(std::max<size_t>(1, capacity)) {}

    // The first audio frame after a video frame: the state before it goes
    // into the slot returned, which is reused, and so is its storage (the
    // caller assigns it in place).
    State& Begin(uint64_t audioOffset, std::optional<int64_t> audioEndUs) {
        newest_ = (newest_ + 1) % runs_.size();
        if (count_ < runs_.size()) ++count_;
        Run& r = runs_[newest_];
        r.audioOffset = audioOffset;
        r.audioEndUs = audioEndUs;
        r.videoSeen = false;
        r.videoOffset.reset();
        r.videoRestart.reset();
        return r.state;
    }
    // A video frame: the first after the newest run, if none came yet.
    void Video(std::optional<uint64_t> offset, std::optional<uint64_t> restart) {
        if (!videoPending()) return;
        Run& r = runs_[newest_];
        r.videoSeen = true;
        r.videoOffset = offset;
        r.videoRestart = restart;
    }
    bool videoPending() const { return count_ > 0 && !runs_[newest_].videoSeen; }

    // The newest run from which a key frame at `keyUs` is read with every
    // audio frame of its time and later, and where the library is restarted
    // for it. Where frames are joined from blocks the library can only
    // begin at the block of the video frame, so the run's audio must lie
    // behind that.
    const Run* For(int64_t keyUs, bool joinsBlocks, uint64_t* restart) const {
        for (size_t k = 0; k < count_; ++k) {
            const Run& r = runs_[(newest_ + runs_.size() - k) % runs_.size()];
            if (!r.videoOffset || !r.videoRestart) continue;
            if (r.audioEndUs && *r.audioEndUs > keyUs) continue;
            if (joinsBlocks) {
                if (r.audioOffset < *r.videoRestart) continue;
                *restart = *r.videoRestart;
            } else {
                *restart = std::min(r.audioOffset, *r.videoRestart);
            }
            return &r;
        }
        return nullptr;
    }

private:
    std::vector<Run> runs_;
    size_t newest_ = 0, count_ = 0;
};

}  // namespace zrsp::recording
