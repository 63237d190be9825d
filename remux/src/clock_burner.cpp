/*
 * Runs pictures through a small libavfilter graph, buffer source to drawtext to buffer sink, so
 * that each comes back with the clock on it. The constructor fixes what holds for the whole run:
 * picture size, pixel format, font, colours and place. Only the text varies; it travels as
 * metadata on the frame, under the key that drawtext's metadata expression names. Draw puts one
 * picture in and takes one out in the same call, and throws when none is ready.
 */
#include "clock_burner.h"

#include <sys/stat.h>

#include <new>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "zrsp/recording_types.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
// The frame metadata the text comes in.
constexpr const char* kClockKey = "zrsp_clock";

[[noreturn]] void Fail(const std::string& what) {
    throw rec::Error(rec::ErrorKind::kInternal, "cannot draw the clock: " + what);
}

// The graph owns the filter returned, so callers never free it. It is allocated but not yet
// initialised, which leaves room for Set before avfilter_init_str.
AVFilterContext* NewFilter(AVFilterGraph* graph, const char* filter, const char* name) {
    const AVFilter* f = avfilter_get_by_name(filter);
    if (f == nullptr) Fail(std::string("libavfilter has no ") + filter + " filter");
    AVFilterContext* context = avfilter_graph_alloc_filter(graph, f, name);
    if (context == nullptr) throw std::bad_alloc();
    return context;
}

// Call it between NewFilter and avfilter_init_str. AV_OPT_SEARCH_CHILDREN lets the lookup reach
// the filter's private options, such as fontsize, which the generic filter context does not have
// itself.
void Set(AVFilterContext* context, const char* option, const std::string& value) {
    if (av_opt_set(context, option, value.c_str(), AV_OPT_SEARCH_CHILDREN) < 0)
        Fail(std::string("the ") + context->filter->name + " filter takes no " + option + " " +
             value);
}
}  // namespace

std::string ClockFontPath() {
    static const char* const kPaths[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/local/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    };
    struct stat st;
    for (const char* path : kPaths)
        if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) return path;
    throw rec::Error(rec::ErrorKind::kUsage,
                     "the clock is drawn in DejaVu Sans Mono, which is not installed (install "
                     "fonts-dejavu-core)");
}

// Integer arithmetic throughout: 576 lines give font 32, margin 16 and border 8, so the
// constructor puts the text at 24,24. The two branches meet at 288 (288 / 18 = 16), and smaller
// pictures stay at 16 to remain readable.
ClockLayout ClockLayoutFor(int height) {
    ClockLayout layout;
    layout.fontSize = height >= 288 ? height / 18 : 16;
    layout.margin = layout.fontSize / 2;
    layout.border = layout.fontSize / 4;
    return layout;
}

ClockBurner::ClockBurner(int width, int height, int pixelFormat, int timeBaseNum, int timeBaseDen,
                         int aspectNum, int aspectDen) {
    const std::string font = ClockFontPath();
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr) throw std::bad_alloc();
    // One thread: the encoder's threads have the cores.
    graph_->nb_threads = 1;
    try {
        source_ = NewFilter(graph_, "buffer", "in");
        Set(source_, "video_size", std::to_string(width) + "x" + std::to_string(height));
        Set(source_, "pix_fmt", std::to_string(pixelFormat));
        Set(source_, "time_base", std::to_string(timeBaseNum) + "/" + std::to_string(timeBaseDen));
        // An unknown aspect arrives as 0 in the numerator or denominator; each such part becomes
        // 1, so 0/1 is taken as square pixels.
        Set(source_, "pixel_aspect",
            std::to_string(aspectNum > 0 ? aspectNum : 1) + "/" +
                std::to_string(aspectDen > 0 ? aspectDen : 1));
        if (avfilter_init_str(source_, nullptr) < 0) Fail("the picture source does not start");
        // Options are set one by one, never parsed from a graph's text:
        // nothing in a path or a text can change the graph.
        AVFilterContext* text = NewFilter(graph_, "drawtext", "clock");
        const ClockLayout layout = ClockLayoutFor(height);
        Set(text, "fontfile", font);
        Set(text, "text", std::string("%{metadata:") + kClockKey + "}");
        Set(text, "fontsize", std::to_string(layout.fontSize));
        Set(text, "fontcolor", "white");
        Set(text, "box", "1");
        Set(text, "boxcolor", "black@0.55");
        Set(text, "boxborderw", std::to_string(layout.border));
        Set(text, "x", std::to_string(layout.margin + layout.border));
        Set(text, "y", std::to_string(layout.margin + layout.border));
        if (avfilter_init_str(text, nullptr) < 0)
            Fail("drawtext does not start (font " + font + ")");
        sink_ = NewFilter(graph_, "buffersink", "out");
        if (avfilter_init_str(sink_, nullptr) < 0) Fail("the picture sink does not start");
        if (avfilter_link(source_, 0, text, 0) < 0 || avfilter_link(text, 0, sink_, 0) < 0)
            Fail("the filters do not link");
        if (avfilter_graph_config(graph_, nullptr) < 0) Fail("the filters do not fit the pictures");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the graph, with
        // the filters in it, is freed here.
        avfilter_graph_free(&graph_);
        throw;
    }
}

ClockBurner::~ClockBurner() { avfilter_graph_free(&graph_); }

void ClockBurner::Draw(AVFrame* picture, const std::string& text) {
    av_dict_set(&picture->metadata, kClockKey, text.c_str(), 0);
    if (av_buffersrc_add_frame_flags(source_, picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        Fail("a picture was refused");
    // KEEP_REF made the source take its own reference, so the caller's can go. The frame must be
    // empty before the sink fills it, or the buffers it held would leak.
    av_frame_unref(picture);
    if (av_buffersink_get_frame(sink_, picture) < 0) Fail("no picture came out");
}

}  // namespace zrsp::remux
