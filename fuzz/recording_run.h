// One fuzz input through the recording layer: a Demuxer fed the input in
// chunks whose sizes and options its first four bytes choose, every output
// checked against what the layer promises of any recording (reported with
// zrsp_fuzz::Fault). Shared by the harness and the regression replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp_fuzz {

void RunRecording(const uint8_t* data, size_t size);

}  // namespace zrsp_fuzz
