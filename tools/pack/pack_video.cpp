#include <cmath>
#include <cstdio>

#include "cli/exit_status.h"
#include "pack/pack_job.h"

namespace zrsp_tool {

namespace {
using zrsp::recording::FindLayerHeader;
using zrsp::recording::FindVopHeader;

// The frame rate is estimated from the first frames' VOP times: enough for
// the smallest step between pictures to show, few enough to hold.
constexpr size_t kEstimateFrames = 300;
constexpr size_t kLargestLookAhead = 32u << 20;

// A rate as a whole number that fits the 5-bit frame rate fields: 0 when
// there is none or it lies outside 1 to 31.
uint32_t RateForHeader(double framesPerSecond) {
    const double rounded = std::round(framesPerSecond);
    if (!(rounded >= 1 && rounded <= 31)) return 0;
    return static_cast<uint32_t>(rounded);
}
}  // namespace

VideoTrack::VideoTrack(std::unique_ptr<zrsp::recording::ByteSource> source, const std::string& name,
                       std::optional<uint32_t> fps, bool statesFrameRate)
    : source_(std::move(source)), reader_(source_.get()) {
    const std::vector<uint8_t>& prefix = reader_.Prefix();
    std::optional<LayerHeader> layer = FindLayerHeader(prefix.data(), prefix.size());
    size_t held = 0;
    EsFrame frame;
    while (held < kLargestLookAhead && (!layer || ahead_.size() < kEstimateFrames) &&
           reader_.Next(&frame)) {
        if (!layer) layer = FindLayerHeader(frame.bytes.data(), frame.bytes.size());
        held += frame.bytes.size();
        ahead_.push_back(std::move(frame));
    }
    if (ahead_.empty())
        throw ToolError(
            kExitBadStream,
            name + ": no VOP start code 00 00 01 B6: not an MPEG-4 visual elementary stream");
    if (!layer) throw ToolError(kExitBadStream, name + ": no decodable video object layer header");
    layer_ = *layer;

    // The VOP times as a decoder computes them give the rate of a stream
    // whose layer header fixes none (ffmpeg and libxvid write fixed_vop_rate 0).
    zrsp::recording::FrameRateEstimate estimate(layer_);
    zrsp::recording::VopClock clock;
    for (const EsFrame& f : ahead_)
        if (auto vop = FindVopHeader(f.bytes.data(), f.bytes.size(), layer_))
            if (vop->coded) estimate.AddTime(clock.TimeOf(*vop, layer_.timeIncrementResolution));
    const double rate = estimate.FramesPerSecond();
    headerFrameRate_ = fps ? *fps : RateForHeader(rate);
    if (!fps && headerFrameRate_ == 0 && statesFrameRate)
        std::fprintf(stderr,
                     "zrsp: warning: frame rate %.3f cannot be stated in the headers; they say 0 "
                     "(give --fps N)\n",
                     rate);
    framesPerSecond_ = fps && *fps > 0 ? *fps : rate > 0 ? rate : 25;
}

void VideoTrack::Time(PackFrame* frame) {
    frame->index = next_++;
    frame->time = coded_ / framesPerSecond_;
    const auto vop = FindVopHeader(frame->es.bytes.data(), frame->es.bytes.size(), layer_);
    if (!vop || vop->coded) ++coded_;
}

bool VideoTrack::Next(PackFrame* frame) {
    if (!ahead_.empty()) {
        frame->es = std::move(ahead_.front());
        ahead_.pop_front();
    } else if (!reader_.Next(&frame->es)) {
        return false;
    }
    Time(frame);
    return true;
}

}  // namespace zrsp_tool
