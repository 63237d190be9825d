/*
 * Judges a key frame as a starting place, ruling out cases in turn until only the held audio needs
 * comparing.
 */
#include "seek_start.h"

#include <algorithm>

namespace zrsp::recording {

SeekStart PlanSeekStart(std::optional<uint64_t> restart, bool restartsBefore,
                        const std::vector<HeldAudioState>& held) {
    if (!restart) return SeekStart::kNone;
    if (held.empty()) return SeekStart::kClean;
    if (!restartsBefore) return SeekStart::kNone;
    // Strictly greater: audio at offset 100 with a restart at 100 gives kNone.
    const bool comesAgain = std::all_of(held.begin(), held.end(), [&](const HeldAudioState& h) {
        return h.offset && *h.offset > *restart && !h.timed && !h.codecPending;
    });
    return comesAgain ? SeekStart::kReplay : SeekStart::kNone;
}

}  // namespace zrsp::recording
