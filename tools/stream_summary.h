// What `info` reports about one stream, gathered frame by frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame_rate_estimate.h"
#include "stream_reader.h"
#include "vol_decoder.h"

namespace zrsp_tool {

struct StatedPicture {
    int32_t width = 0, height = 0, frameRate = 0;
    bool varies = false;
};

struct TimeStamp {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct AudioSummary {
    int32_t encoding = 0, sampleRate = 0, bitsPerSample = 0, channels = 0;
    bool varies = false;
    uint64_t payloadBytes = 0;
};

class StreamSummary {
public:
    void Add(const FrameInfo& frame, const FrameContext& context);
    void Finish(const ReadResult& result);

    FormatId format = kFormatNone;
    uint64_t keyFrames = 0, otherFrames = 0, audioFrames = 0, auxiliaryBlocks = 0, damagedFrames = 0;
    uint64_t bytesRead = 0, bytesInFrames = 0;
    std::optional<StatedPicture> stated;    // from the key frames' records
    std::optional<LayerHeader> layer;       // decoded by the tool
    double layerFrameRate = 0;              // from the layer header or the VOP times
    std::optional<TimeStamp> firstTime, lastTime;
    std::optional<AudioSummary> audio;

    uint64_t BytesInNoFrame() const { return bytesRead > bytesInFrames ? bytesRead - bytesInFrames : 0; }

private:
    void LookAtVideo(const FrameInfo& frame);
    std::optional<FrameRateEstimate> rate_;
};

}  // namespace zrsp_tool
