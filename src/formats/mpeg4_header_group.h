// The header group of a key frame in a bare MPEG-4 visual stream: the headers
// from a video object start code 00 00 01 00 up to the VOP start code
// 00 00 01 B6 that follows it. It gives the frame's picture size, frame rate
// and time of day.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"

namespace zrsp {

// A video object start code begins at most this many bytes before its VOP.
constexpr uint32_t kHeaderGroupReach = 44;

// The video object start code nearest before the VOP start code at `vop`,
// beginning 3 to kHeaderGroupReach bytes before it and not before `base`;
// null when there is none. Reads no byte before `base` or behind vop[0].
const uint8_t* FindHeaderGroup(const uint8_t* base, const uint8_t* vop);

// Writes width, height, frameRate, hour, minute and second of `record`, as far
// as the headers between the video object start code at `group` and the VOP
// start code at `vop` give them. Reads nothing behind the VOP start code, and
// takes no header field from the bytes of that code.
void ReadHeaderGroup(const uint8_t* group, const uint8_t* vop, FrameInfo* record);

}  // namespace zrsp
