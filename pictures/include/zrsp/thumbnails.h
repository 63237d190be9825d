// Key frames of a recording as small JPEG pictures: what the report shows
// on its lanes and what the Python package's Recording.thumbnail returns.
// Only the key frames asked for are decoded, each by itself.
//
//     auto rec = zrsp::recording::Recording::Open("rec.bin");
//     zrsp::pictures::Thumbnail t = zrsp::pictures::ThumbnailAt(*rec, 90'000'000, 160);
//     if (t.jpeg) write(t.jpeg->data(), t.jpeg->size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zrsp/recording.h"

namespace zrsp::pictures {

// The picture a JPEG of `width` pixels shows, as wide as asked and as high
// as the picture's shape (its pixel aspect included) makes it, both even.
struct JpegSize {
    int width = 0, height = 0;
};
JpegSize JpegSizeFor(const zrsp::recording::VideoStreamInfo& video, int width);

// Turns key frames of one video stream into JPEG pictures.
class Thumbnailer {
public:
    // `width`: of the JPEG, 16 to 4096 pixels (kUsage otherwise).
    Thumbnailer(const zrsp::recording::VideoStreamInfo& video, int width);
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // The key frame's bytes as a packet of the stream; nullopt when it does
    // not decode.
    std::optional<std::vector<uint8_t>> Jpeg(const uint8_t* data, size_t size);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

struct Thumbnail {
    int64_t timeUs = 0;                        // of the key frame, on the recording's timeline
    std::optional<int64_t> utcUs;              // its wall clock, where there is one
    std::optional<uint64_t> offset;            // its first byte in the input
    std::optional<std::vector<uint8_t>> jpeg;  // nullopt: it does not decode
};

constexpr int kMinThumbnailWidth = 16;
constexpr int kMaxThumbnailWidth = 4096;

// The key frame at or before `timeUs` on the timeline (the first one for an
// earlier time), of the recording's first video stream, as a JPEG `width`
// pixels wide. Seeks (and so scans the recording first if that was not
// done): the recording's reading position changes. Throws Error (kUsage)
// for a recording without video, (kInput) for one that cannot seek.
Thumbnail ThumbnailAt(zrsp::recording::Recording& recording, int64_t timeUs, int width);

}  // namespace zrsp::pictures
