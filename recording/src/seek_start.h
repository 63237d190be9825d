// Whether playback can start at a key frame, and how. The library is
// restarted at `restart`, and what it hands out from there must be what the
// frames before the key frame left to come: so audio still held back at
// that point (waiting for its time or its codec) makes the key frame no
// place to start, unless the restart lies in front of all of it and it is
// waiting for its time alone: then the restarted library hands it out again
// (a framing restarted at the block before the frame), and it goes through
// once more.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zrsp::recording {

struct HeldAudioState {
    std::optional<uint64_t> offset;  // in the input
    bool timed = false;              // its pts given
    bool codecPending = false;       // its stream's codec not yet told
};

enum class SeekStart {
    kNone,    // no place to start
    kClean,   // nothing held: what comes before the key frame is left out
    kReplay,  // the held audio comes again from the restart and goes through
};

// `restartsBefore`: the restart lies in front of the frame's first byte, so
// the library hands out again what lies between.
SeekStart PlanSeekStart(std::optional<uint64_t> restart, bool restartsBefore,
                        const std::vector<HeldAudioState>& held);

}  // namespace zrsp::recording
