// What stands behind a host's handle: the active parser, its format id and
// the work buffer lent to every parser the handle creates.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"
#include "api/format_detection.h"
#include "core/frame_source.h"
#include "core/limits.h"

namespace zrsp {

class StreamParserHandle {
public:
    // Leaves sharedBuffer untouched: creating a handle is one allocation and
    // no pass over its megabyte.
    StreamParserHandle() {}
    StreamParserHandle(const StreamParserHandle&) = delete;
    StreamParserHandle& operator=(const StreamParserHandle&) = delete;
    // Virtual, as the handle has always been: its members, the work buffer
    // among them, keep the places they have always had in the object.
    virtual ~StreamParserHandle();

    int32_t InputData(const uint8_t* data, uint32_t length);
    const FrameInfo* GetNextFrame();
    const FrameInfo* GetNextKeyFrame();
    int32_t Reset(int32_t mode);

    int32_t FormatIdValue() const { return formatId; }

private:
    int32_t DetectFormat(const uint8_t* data, uint32_t length);
    void DestroyParser();

    FrameSource* parser = nullptr;
    int32_t formatId = kFormatNone;
    uint8_t sharedBuffer[kSharedBufferSize];
};

}  // namespace zrsp
