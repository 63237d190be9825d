// The recorder's date and time drawn on pictures with libavfilter's
// drawtext, in DejaVu Sans Mono (Debian's fonts-dejavu-core): white on a
// half-dark box in the top left corner, its size following the picture's
// height (16 pixels for CIF, 32 for D1). The text of each picture comes
// with it, as frame metadata the filter reads.
#pragma once

#include <string>

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace zrsp::remux {

// Where the font is looked for; Error (kUsage) names the package when it is
// in none of them.
std::string ClockFontPath();

// The size and place of the clock on a picture `height` pixels high: what
// tests render the same text with.
struct ClockLayout {
    int fontSize = 0;
    int margin = 0;  // of the text from the left and top edges
    int border = 0;  // of the box around the text
};
ClockLayout ClockLayoutFor(int height);

class ClockBurner {
public:
    ClockBurner(int width, int height, int pixelFormat, int timeBaseNum, int timeBaseDen,
                int aspectNum, int aspectDen);
    ~ClockBurner();
    ClockBurner(const ClockBurner&) = delete;
    ClockBurner& operator=(const ClockBurner&) = delete;

    // Draws `text` on `picture` in place of it (the picture is taken over
    // and replaced by the filter's output).
    void Draw(AVFrame* picture, const std::string& text);

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

}  // namespace zrsp::remux
