// The least work an in-place parser of formats 3, 4 and 6 can do: read each
// frame's header, take its length and jump to the next one, with nothing
// recorded and nothing checked. Timed from main memory, these walks show what
// the memory system leaves to such a parser, whatever its code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp_bench {

// Frames walked over `length` bytes of a benchmark stream of format 3, 4 or 6
// (the codes those streams hold), one after another. With `readAhead` > 0
// every cache line up to that many bytes ahead of the walk is asked for, as
// the library's engine does, except the payloads of frames longer than
// `largeFrame`, for which the next header is asked for instead; with 0
// nothing is asked for.
uint64_t ChaseHeaders(const uint8_t* data, size_t length, size_t readAhead, size_t largeFrame);

// The same walk in `window`-byte stretches (a host's chunks: a parser may
// read no further), each cut into `parts` (at most 8) that are walked at
// once, every part from the first start code in it, so that as many reads
// are in flight. Frames whose header starts in a stretch's last 15 bytes are
// not counted; a false start code may add some.
uint64_t ChaseHeaderParts(const uint8_t* data, size_t length, size_t window, size_t parts);

// Puts `length` bytes from `data` out of every cache, so that the next pass
// reads them from main memory. A walk touches only the header lines, few
// enough to stay cached from one pass to the next otherwise.
void EvictFromCaches(const uint8_t* data, size_t length);

}  // namespace zrsp_bench
