// What every frame handed out must satisfy, whatever bytes came in: fields
// in range, pointers and lengths consistent where the framing defines them,
// and header fields that agree with the header bytes the frame points at.
#pragma once

#include <cstdint>
#include <string>

#include "ZrStreamParser.h"

namespace zrsp_fuzz {

// Digest of the bytes a frame points at; reading them is the point, so that
// a pointer outside live memory is caught.
struct FrameDigest {
    uint64_t frame = 0;    // frameLength bytes at frameData (0 when null)
    uint64_t payload = 0;  // payloadLength bytes at payloadData
};

// The fields of a record, for traces and failure messages.
std::string Describe(const FrameInfo& f);

// Reads the frame whole and digests it.
FrameDigest ReadFrame(const FrameInfo& f);

// Checks `f`, just handed out by a handle of `format` (the detected id);
// `fromKeyCall` when it came from ZRSP_GetNextKeyFrame. `staleBytesAllowed`
// when the frame may have been found before the last input call (format 5
// keeps such frames queued, but their bytes only last until that call): the
// bytes are then read but not compared with the fields. Reports through Fault.
void CheckFrame(const FrameInfo& f, int32_t format, bool fromKeyCall,
                bool staleBytesAllowed = false);

}  // namespace zrsp_fuzz
