// What sets the containers apart, in one table: every choice the remux makes
// by container (how audio goes in, how the clock's text is stored, what a
// pipe gets, which muxer options apply) reads its row here, so that the
// containers' rules are read side by side and a container is added as a row.
#pragma once

#include <array>

#include "zrsp/recording_types.h"
#include "zrsp/remux.h"

namespace zrsp::remux {

// How timestamps are moved where the container takes no negative ones (a
// B-frame shown before the key frame the output starts with, AAC's priming
// frame): every stream by the same amount, so that they stay in sync.
enum class StartShift {
    kNone,  // kept as they are (an edit list says where play begins)
    // Moved only where the first packet handed in has a negative pts, so
    // far that it is 0: the recording's timeline, as long as it can be.
    kFirstPacketPts,
    // libavformat's rule for fragments, which start every track at 0: the
    // earliest dts of the packets it holds at its first write becomes 0.
    kEarliestDtsToZero,
};

// How the clock track's text is stored in the container.
enum class ClockTextFormat {
    kSubRip,     // the text as it is; each block carries its own duration
    kTimedText,  // 3GPP timed text: the text's length in front, one sample description
};

struct ContainerTraits {
    Container container;
    const char* muxer;  // libavformat's name; also the name front ends report
    // The names -f takes (any case); the first is the one output files are
    // given. Unused slots are null.
    std::array<const char*, 2> names;
    // File name extensions that choose the container (any case).
    std::array<const char*, 3> extensions;

    // Audio the container takes as the recording holds it; anything else is
    // encoded as AAC.
    bool carriesG711;  // mu-law, A-law
    bool carriesPcm;   // unsigned 8-bit, 16-bit little-endian
    // The container places audio by its sample count alone, not by each
    // packet's time: a gap in the audio is filled with silence, so that
    // every later sample plays at its time, and the audio ends where its
    // samples do.
    bool fillsGapsWithSilence;
    // A VOP without a picture shares its time with the frame it repeats;
    // containers that need strictly increasing times leave it out.
    bool keepsEmptyVops;
    // To an output that cannot seek, the file is fragmented: an empty index
    // in front, then a fragment per key frame. Otherwise a pipe gets the
    // same layout as a file, without its index.
    bool fragmentedOnPipes;
    // The shift of the timestamps in a file, and in fragments on a pipe.
    StartShift fileShift, pipeShift;
    // Once all is written, the index can be moved in front of the media
    // (when the output can be read back).
    bool canFaststart;
    ClockTextFormat clockText;
    const char* clockTextCodec;  // as ffmpeg names it
    // The metadata key that names a track in this container.
    const char* trackNameKey;
    // The muxer writes optional CRC-32 elements unless told not to;
    // libavformat computes them a byte at a time, so they are turned off.
    bool optionalCrc32;

    // Whether audio of `codec` must be encoded as AAC to go in.
    bool NeedsAac(zrsp::recording::AudioCodec codec) const;
};

const ContainerTraits& TraitsOf(Container container);
// Every container, in the order of the enum.
const std::array<ContainerTraits, 3>& AllContainerTraits();

}  // namespace zrsp::remux
