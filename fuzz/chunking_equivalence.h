// The same stream fed whole and fed in chunks must give the same frames, for
// the streams whose framing makes that promise (docs/fuzzing.md says which
// and why). Fields a frame kind does not write hold whatever the record held
// before, and record reuse follows the chunking, so only the fields each kind
// defines are compared, with the bytes of every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrsp_fuzz {

// Feeds `prime` then `stream` (a) whole and (b) in `chunkSizes` (repeated as
// needed), taking every frame after each call, and reports any difference
// through Fault. Does nothing for streams outside the promise.
void CompareChunkings(int32_t format, const std::vector<uint8_t>& prime, const uint8_t* stream,
                      size_t size, const std::vector<size_t>& chunkSizes);

}  // namespace zrsp_fuzz
