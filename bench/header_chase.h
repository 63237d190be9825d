// The least work an in-place parser of formats 3, 4 and 6 can do: read each
// frame's header, take its length and jump to the next one, with nothing
// recorded and nothing checked. Timed from main memory, it is the bound that
// the memory system sets for such a parser, whatever its code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp_bench {

// Frames walked over `length` bytes of a benchmark stream of format 3, 4 or 6
// (the codes those streams hold). With `readAhead` > 0 every cache line up to
// that many bytes ahead of the walk is asked for, as the library's engine
// does; with 0 the hardware alone fetches.
uint64_t ChaseHeaders(const uint8_t* data, size_t length, size_t readAhead);

// Puts `length` bytes from `data` out of every cache, so that the next pass
// reads them from main memory. A walk touches only the header lines, few
// enough to stay cached from one pass to the next otherwise.
void EvictFromCaches(const uint8_t* data, size_t length);

}  // namespace zrsp_bench
