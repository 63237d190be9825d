// The MPEG-4 visual headers in front of a key frame's picture, and what two
// framings take from them: picture size, frame rate and time of day. Both
// rule sets live here side by side and share the field decoders, since the
// framings read the same headers by rules of their own:
//
// - a bare elementary stream (formats 1 and 5): the header group from a
//   video object start code 00 00 01 00 up to the VOP start code 00 00 01 B6
//   that follows it;
// - a format 3 video payload that begins with a video object start code: its
//   headers, up to the VOP start code or the payload's end.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"

namespace zrsp {

// Elementary stream: a video object start code begins at most this many
// bytes before its VOP.
constexpr uint32_t kHeaderGroupReach = 44;

// The video object start code nearest before the VOP start code at `vop`,
// beginning 3 to kHeaderGroupReach bytes before it and not before `base`;
// null when there is none. Reads no byte before `base` or behind vop[0].
const uint8_t* FindHeaderGroup(const uint8_t* base, const uint8_t* vop);

// Elementary stream: writes width, height, frameRate, hour, minute and second
// of `record`, as far as the headers between the video object start code at
// `group` and the VOP start code at `vop` give them. Reads nothing behind the
// VOP start code, and takes no header field from the bytes of that code.
void ReadHeaderGroup(const uint8_t* group, const uint8_t* vop, FrameInfo* record);

// Format 3: writes the same fields from the headers of the `length`-byte
// video payload at `payload`, whose first four bytes are a video object start
// code, up to its VOP start code. A header cut off by the payload's end
// writes nothing. Reads nothing behind the payload.
void ReadPayloadHeaders(const uint8_t* payload, uint32_t length, FrameInfo* record);

}  // namespace zrsp
