// ffmpeg's MPEG-4 video parser (av_parser_parse2), the splitter hosts would
// use otherwise, driven the way the library is: chunks in, frames counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrsp_bench {

// One pass over an elementary stream in chunks; the number of frames.
// Returns 0 when the parser cannot be set up.
uint64_t FfmpegPass(const std::vector<uint8_t>& es, size_t chunk);

}  // namespace zrsp_bench
