// A video stream of the recording re-encoded: MPEG-4 visual decoded with
// libavcodec, the recorder's clock drawn on it where asked, H.264 written
// with libx264 through libavcodec. Pictures keep their times (gaps stay
// gaps); a frame that does not decode is counted and left out, so that the
// picture before it stays on screen for its time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "av_output.h"
#include "zrsp/recording_types.h"
#include "zrsp/remux.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zrsp::pictures {
class VideoDecoder;
}

namespace zrsp::remux {

class ClockBurner;

class H264VideoTrack {
public:
    // Adds the track to `output` (before its header is written).
    H264VideoTrack(AvOutput& output, const zrsp::recording::StreamInfo& stream,
                   const H264Options& options, bool burnClock, TrackSummary* summary);
    ~H264VideoTrack();
    H264VideoTrack(const H264VideoTrack&) = delete;
    H264VideoTrack& operator=(const H264VideoTrack&) = delete;

    int track() const { return track_; }
    // One packet of the recording, times from the output's start in the
    // stream's time base; `clock`: the text to draw on its picture.
    void Add(const uint8_t* data, size_t size, int64_t pts, int64_t dts, const std::string& clock);
    void Finish();

private:
    void TakePictures();
    void Encode(AVFrame* picture);
    void WritePackets();

    AvOutput& output_;
    int track_ = -1;
    TrackSummary* summary_;
    std::unique_ptr<zrsp::pictures::VideoDecoder> decoder_;
    std::unique_ptr<ClockBurner> burner_;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* scaled_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::map<int64_t, std::string> clockAt_;  // by pts: the text for the picture
    std::optional<int64_t> lastPts_;
    uint64_t sent_ = 0;     // packets given to the decoder
    uint64_t encoded_ = 0;  // pictures given to the encoder
};

}  // namespace zrsp::remux
