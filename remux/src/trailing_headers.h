// Headers that belong to the next frame but end the packet before it: the
// library cuts a key frame at its video object start code, so a visual
// object sequence header in front of it (00 00 01 B0, 00 00 01 B5) ends up
// behind the frame before. Inside a container each packet is decoded alone,
// and a decoder that meets those headers after a picture loses its place;
// they go back in front of the key frame they belong to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp::remux {

// Where such trailing headers start in a video packet, or `size` when it
// ends with its picture.
size_t TrailingHeadersAt(const uint8_t* data, size_t size);

}  // namespace zrsp::remux
