// Runs an input through the library as a host would: detects the format on
// the first chunk, pushes the chunks, takes every frame after each push,
// closes the last frame at the end of the input, and tells for each frame
// where it lies in the file when that can be known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ZrStreamParser.h"
#include "chunk_plan.h"
#include "stream_format.h"

namespace zrsp_tool {

struct ReadOptions {
    ChunkPlan chunks;
    bool keyFramesOnly = false;  // take frames with ZRSP_GetNextKeyFrame
};

struct FrameContext {
    uint64_t index = 0;               // position in the order handed out
    std::optional<uint64_t> offset;   // of frameData in the file
    FormatId format = kFormatNone;
};

struct ReadResult {
    FormatId format = kFormatNone;
    uint64_t bytesRead = 0;
    bool stoppedEarly = false;
};

// Returns false to stop reading.
using FrameSink = std::function<bool(const FrameInfo&, const FrameContext&)>;

// Input, empty input and unknown format failures are ToolErrors.
ReadResult ReadStream(const std::string& path, ReadOptions options, const FrameSink& sink);

// Bytes of the file that the frame covers (its start code, header and
// payload), by the rules of its format; 0 for a damaged record without them.
uint64_t BytesInFrame(FormatId format, const FrameInfo& frame);

// Kinds of record a host meets.
enum class FrameKind { kVideo, kAudio, kAuxiliary, kDamaged };
FrameKind KindOf(const FrameInfo& frame);

}  // namespace zrsp_tool
