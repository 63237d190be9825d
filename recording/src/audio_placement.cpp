/*
 * Tracks which video packet each run of audio follows, to bound the audio's earliest end, and
 * measures at video packets how far the latest audio starts ahead.
 */
#include "audio_placement.h"

#include <algorithm>

namespace zrsp::recording {

void AudioPlacement::StartStretch() {
    audioSinceVideo_ = false;
    videoSinceAudio_ = false;
    haveEarliest_ = false;
    haveRunVideo_ = false;
}

std::optional<int64_t> AudioPlacement::Video(int64_t clockUs, int64_t intervalUs) {
    std::optional<int64_t> ahead;
    if (audioSinceVideo_) ahead = std::max<int64_t>(0, latestAudioStartUs_ - clockUs - intervalUs);
    audioSinceVideo_ = false;
    if (!videoSinceAudio_) {
        videoSinceAudio_ = true;
        firstVideoSinceAudioUs_ = clockUs;
    }
    return ahead;
}

void AudioPlacement::Audio() {
    if (!videoSinceAudio_) return;
    // Shifts the old value before replacing it: runs behind video at 0, 40 and 80 ms yield none, 0
    // and 40 ms.
    haveEarliest_ = haveRunVideo_;
    earliestUs_ = runVideoUs_;
    haveRunVideo_ = true;
    runVideoUs_ = firstVideoSinceAudioUs_;
    videoSinceAudio_ = false;
}

}  // namespace zrsp::recording
