// Pictures as JPEG: scaled with libswscale to the size asked for, then
// written with libavcodec's mjpeg encoder at a fixed quality.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zrsp::pictures {

class JpegWriter {
public:
    JpegWriter(int width, int height);
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    std::vector<uint8_t> Write(const AVFrame& picture);

private:
    void Release();

    int width_, height_;
    AVCodecContext* context_ = nullptr;
    AVFrame* scaled_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

}  // namespace zrsp::pictures
