/*
 * Finds the key frame that belongs to a time and makes a small JPEG of it. ThumbnailAt seeks,
 * reads packets until the best key frame is known, and only then hands its bytes to a Thumbnailer,
 * which decodes them alone and passes the picture to a JpegWriter.
 */
#include "zrsp/thumbnails.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

#include "jpeg_writer.h"
#include "zrsp/video_decoder.h"

namespace zrsp::pictures {

namespace rec = zrsp::recording;

JpegSize JpegSizeFor(const rec::VideoStreamInfo& video, int width) {
    JpegSize size;
    size.width = std::max(2, width / 2 * 2);
    double aspect = 4.0 / 3.0;  // what a picture of unknown size is taken to be
    if (video.width > 0 && video.height > 0) {
        aspect = static_cast<double>(video.width) / video.height;
        if (video.pixelAspect.num > 0 && video.pixelAspect.den > 0)
            aspect *= video.pixelAspect.ToDouble();
    }
    // Halved before rounding and doubled after, so the height is even. For 352x288 and width 160:
    // 160 / 1.222 / 2 rounds to 65, giving 130; with a pixel aspect of 12:11 it gives 120.
    size.height = std::max(2, static_cast<int>(std::lround(size.width / aspect / 2)) * 2);
    return size;
}

class Thumbnailer::Impl {
public:
    Impl(const rec::VideoStreamInfo& video, int width)
        : decoder(video),
          writer(JpegSizeFor(video, width).width, JpegSizeFor(video, width).height) {}
    VideoDecoder decoder;
    JpegWriter writer;
};

Thumbnailer::Thumbnailer(const rec::VideoStreamInfo& video, int width) {
    if (width < kMinThumbnailWidth || width > kMaxThumbnailWidth)
        throw rec::Error(rec::ErrorKind::kUsage, "a thumbnail is " +
                                                     std::to_string(kMinThumbnailWidth) + " to " +
                                                     std::to_string(kMaxThumbnailWidth) +
                                                     " pixels wide, not " + std::to_string(width));
    impl_ = std::make_unique<Impl>(video, width);
}

Thumbnailer::~Thumbnailer() = default;

std::optional<std::vector<uint8_t>> Thumbnailer::Jpeg(const uint8_t* data, size_t size) {
    VideoDecoder& decoder = impl_->decoder;
    decoder.Reset();
    // The count runs over the decoder's whole life, so only a change from this value tells that
    // the present key frame failed.
    const uint64_t failures = decoder.failures();
    decoder.Send(data, size, 0, 0);
    decoder.Drain();
    std::optional<std::vector<uint8_t>> jpeg;
    // Takes every picture though only the first is written, because an error may still surface in
    // a later Receive(); the check below then discards the JPEG.
    while (const AVFrame* picture = decoder.Receive())
        if (!jpeg && decoder.failures() == failures) jpeg = impl_->writer.Write(*picture);
    decoder.Reset();
    if (decoder.failures() != failures) return std::nullopt;
    return jpeg;
}

Thumbnail ThumbnailAt(rec::Recording& recording, int64_t timeUs, int width) {
    if (!recording.scanned()) recording.Scan();
    const rec::StreamInfo* video = nullptr;
    for (const rec::StreamInfo& s : recording.streams())
        if (s.type == rec::MediaType::kVideo) {
            video = &s;
            break;
        }
    if (video == nullptr)
        throw rec::Error(rec::ErrorKind::kUsage, recording.name() + " holds no video");
    const int stream = video->index;
    // Built before the seek, so a width out of range throws while the reading position is not yet
    // moved by it.
    Thumbnailer thumbnailer(video->video, width);
    recording.Seek(timeUs);
    // The seek lands on an indexed key frame at or before the time; a later
    // key frame may lie closer to it.
    Thumbnail found;
    std::vector<uint8_t> bytes;
    bool have = false;
    rec::Packet p;
    while (recording.NextPacket(&p)) {
        if (p.stream != stream || !p.key()) continue;
        // With key frames at 0, 2 and 4 s and a time of 3 s, the one at 4 s ends the search and 2
        // s is kept. Without a candidate, a later key frame is accepted.
        if (have && p.timeUs > timeUs) break;
        found.timeUs = p.timeUs;
        found.utcUs = p.utcUs;
        found.offset = p.offset;
        // Copied, as p is overwritten while the search reads on.
        bytes.assign(p.data, p.data + p.size);
        have = true;
        if (p.timeUs >= timeUs) break;
    }
    if (!have) throw rec::Error(rec::ErrorKind::kUsage, recording.name() + " holds no key frame");
    found.jpeg = thumbnailer.Jpeg(bytes.data(), bytes.size());
    return found;
}

}  // namespace zrsp::pictures
