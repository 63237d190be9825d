/*
 * Writes the timeline as one string of SVG text, from the top of the picture to the bottom. Draw
 * first adds up the height of the lanes, then draws the axis and then each lane, moving a y
 * position down by the same row constants that LaneBody adds up. Times in microseconds become x
 * positions through the shared AxisScale, so the rows of different lanes line up. The row heights,
 * the steps in LaneDrawing and the sums in ThumbnailPlace describe one layout and have to change
 * together.
 */
#include "report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "report_axis_scale.h"
#include "report_text.h"

namespace zrsp_tool::report {

namespace rec = zrsp::recording;

namespace {
// Times in the model are whole microseconds; this is one second in that unit.
constexpr int64_t kSecond = 1000000;

// Geometry, in SVG user units (the picture scales to the page's width).
constexpr double kWidth = 1200;
constexpr double kLeft = kTimelineLeft;  // row labels
constexpr double kPlot = kTimelinePlot;  // right of it, room for the last tick's label
// Height of the strip for tick labels. It is taken twice, once above the lanes and once below
// them.
constexpr double kAxis = 26;
constexpr double kLaneHeader = 34;
constexpr double kSegmentRow = 18;
constexpr double kBitRateRow = 64;
constexpr double kFrameRateRow = 44;
constexpr double kKeyRow = 16;
constexpr double kMarkRow = 14;  // one per kind of mark the lane has, at least one
constexpr double kAudioRow = 14;
constexpr double kRowGap = 5;
constexpr double kLaneGap = 18;
// Everything in a lane's body except the mark rows and the pictures: 156 units of rows and five
// gaps of 5, so 181. The fifth gap is the one after the mark rows; the audio row comes last and
// has none after it.
constexpr double kFixedRows =
    kSegmentRow + kBitRateRow + kFrameRateRow + kKeyRow + kAudioRow + 5 * kRowGap;
// Pictures of key frames, with two lines of caption under each.
constexpr double kPictureRow = kThumbBoxHeight + 26;

// The kinds of marks a lane has, in the legend's order.
std::vector<MarkType> MarkRows(const Lane& lane) {
    // The outer loop over kMarkTypes fixes the order whatever order the marks come in, and leaving
    // the inner loop at the first match gives each kind a single row.
    std::vector<MarkType> rows;
    for (const MarkType type : kMarkTypes)
        for (const Mark& m : lane.marks)
            if (m.type == type) {
                rows.push_back(type);
                break;
            }
    return rows;
}

// Must equal what LaneDrawing moves down through, or lanes overlap and the viewBox cuts the last
// one. A lane with two kinds of marks and pictures takes 181 + 28 + 73 = 282 units; one without
// marks still pays for one mark row, which then says "none".
double LaneBody(const Lane& lane, bool pictures) {
    return kFixedRows + kMarkRow * static_cast<double>(std::max<size_t>(1, MarkRows(lane).size())) +
           (pictures ? kPictureRow + kRowGap : 0);
}

// Coordinates carry one decimal, and a trailing ".0" is cut to keep the page small: 12.5 stays
// "12.5" and 3 becomes "3". A tiny negative such as -0.04 prints as "-0.0", is cut to "-0" and
// comes out as "0".
std::string N(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s == "-0" ? "0" : s;
}

// Escapes the text itself, so callers pass plain text here and must not escape it first.
std::string Title(const std::string& text) { return "<title>" + HtmlEscape(text) + "</title>"; }

// 1, 2 or 5 times a power of ten, at least `v`.
double NiceCeil(double v) {
    // Zero has no logarithm, and the result is used as a divisor in Steps, so an empty scale
    // becomes 1 rather than 0.
    if (v <= 0) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    // For 3,200,000 the power p is 1,000,000; 1 and 2 times that are too small, so the result is
    // 5,000,000. The factor 10 serves values between 5p and 10p, and the small tolerance keeps a
    // value that is already round from jumping to the next step through rounding error.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= v * (1 - 1e-9)) return m * p;
    return 10 * p;
}

// Rounds down for negative numbers too, where plain division rounds towards zero: FloorDiv(-1, 5)
// is -1, not 0. Axis relies on this to find a tick at or before the start of a piece.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string AtByte(std::optional<uint64_t> offset) {
    return offset ? "at byte " + Grouped(*offset) + " of the file" : "offset unknown";
}

std::string AudioFormatText(const rec::StreamInfo& s) {
    const rec::AudioStreamInfo& a = s.audio;
    std::string text = std::string(rec::AudioCodecName(a.codec)) + ", " + Grouped(a.sampleRate) +
                       " Hz, " + std::to_string(a.bitsPerSample) + "-bit, " +
                       (a.channels == 1 ? "mono" : Count(a.channels, "channel", "channels"));
    // The decision field says how the codec became known; a guess is marked as such so that the
    // reader does not take it for something the recording states.
    if (a.decision == rec::CodecDecision::kGuessed) text += " (told from the samples)";
    return text;
}

// Draws one picture and is then used up. The methods append to out_ in painting order: in SVG a
// later element covers an earlier one, so the order of the calls decides what is visible and what
// receives the pointer.
class Drawing {
public:
    // Pictures are switched on for the report as a whole. A lane without any still keeps the row,
    // and Pictures writes the reason there.
    explicit Drawing(const Report& report)
        : r_(report), scale_(report, kLeft, kPlot), pictures_(report.thumbnailWidth > 0) {}

    // The height is needed before anything is drawn, because the viewBox stands in the opening
    // tag. That is why the lanes are walked twice with the same sum.
    std::string Draw() {
        double height = 2 * kAxis;
        for (const Lane& lane : r_.lanes)
            height += kLaneHeader + LaneBody(lane, pictures_) + kLaneGap;
        out_ += "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                N(kWidth) + " " + N(height) + "\" role=\"img\" aria-label=\"" +
                HtmlEscape("timeline, " + AxisName(r_.clock)) + "\">\n";
        // Pauses are hatched, so that they read as "nothing here" in any colour scheme.
        out_ +=
            "<defs><pattern id=\"gap-hatch\" width=\"6\" height=\"6\" "
            "patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"rotate(45)\"><rect class=\"hatch\" width=\"2\" "
            "height=\"6\"/></pattern></defs>\n";
        // The axis goes first so that its grid lines and break bands lie beneath the lanes.
        Axis(height);
        double y = kAxis;
        for (size_t i = 0; i < r_.lanes.size(); ++i) {
            LaneDrawing(r_.lanes[i], i, y);
            y += kLaneHeader + LaneBody(r_.lanes[i], pictures_) + kLaneGap;
        }
        out_ += "</svg>\n";
        // Moves the text out instead of copying it, which matters with pictures embedded. The
        // object's text is gone afterwards, so Draw is called once per object.
        return std::move(out_);
    }

private:
    double X(int64_t us) const { return scale_.X(us); }

    void Axis(double height) {
        // Tick distances in seconds, from one second to a week, chosen so that ticks fall on times
        // people read easily. The search below takes the first one that fits, so the list must
        // stay in ascending order.
        static const int64_t kSteps[] = {1,     2,     5,     10,    15,     30,    60,
                                         120,   300,   600,   900,   1800,   3600,  7200,
                                         10800, 21600, 43200, 86400, 172800, 604800};
        // Upper edge of the lower label strip; grid lines run a little past it and the lower
        // labels stand below it.
        const double bottom = height - kAxis;
        out_ += "<g class=\"axis\">\n";
        out_ += "<text class=\"axis-name\" x=\"4\" y=\"" + N(kAxis - 8) + "\">" +
                HtmlEscape(r_.clock == AxisClock::kStream ? "stream time" : "UTC") + "</text>\n";
        // Far left of the picture, so the first tick is never refused for being too close to an
        // earlier label. It lives outside the loop because labels must also keep their distance
        // across pieces.
        double lastLabel = -1e9;
        for (const AxisPiece& piece : scale_.pieces()) {
            if (piece.isBreak) {
                // The cut: two slanted strokes across the axis, the pause's
                // length, and a faint band down the picture.
                const double mid = (piece.x0 + piece.x1) / 2;
                out_ +=
                    "<g class=\"axis-break\" data-from-us=\"" + std::to_string(piece.fromUs) +
                    "\" data-to-us=\"" + std::to_string(piece.toUs) + "\">" +
                    Title("the axis leaves out " + DurationText(piece.toUs - piece.fromUs) +
                          " in which nothing was recorded\n" + TimeText(r_.clock, piece.fromUs) +
                          " to " + TimeText(r_.clock, piece.toUs));
                // The band is inset by 3 units on each side, so that it does not touch the pieces
                // of axis next to it.
                out_ += "<rect class=\"break-band\" x=\"" + N(piece.x0 + 3) + "\" y=\"" +
                        N(kAxis - 2) + "\" width=\"" + N(piece.x1 - piece.x0 - 6) + "\" height=\"" +
                        N(bottom - kAxis + 2) + "\"/>";
                // Each stroke runs 6 units right and 10 up, crossing the axis line at kAxis - 2.
                // The two start at mid - 7 and mid - 1, so they stand side by side around the
                // middle of the break.
                for (const double dx : {-4.0, 2.0})
                    out_ += "<path class=\"break-stroke\" d=\"M" + N(mid + dx - 3) + " " +
                            N(kAxis + 3) + "l6-10\"/>";
                out_ += "<text class=\"break-label\" x=\"" + N(mid) + "\" y=\"" + N(bottom + 16) +
                        "\">" + HtmlEscape(ShortDuration(piece.toUs - piece.fromUs)) +
                        "</text></g>\n";
                continue;
            }
            out_ += "<line class=\"axis-line\" x1=\"" + N(piece.x0) + "\" y1=\"" + N(kAxis - 2) +
                    "\" x2=\"" + N(piece.x1) + "\" y2=\"" + N(kAxis - 2) + "\"/>\n";
            // As many ticks as the piece has room for, one label per 110 units.
            const int64_t length = std::max<int64_t>(piece.toUs - piece.fromUs, 1);
            // A piece 500 units wide has room for 4 steps. If it covers one hour, steps of 10
            // minutes would make 6, so the search settles on 15 minutes. A narrow piece still
            // counts as room for one.
            const double room = std::max(1.0, std::floor((piece.x1 - piece.x0) / 110));
            // If no listed step is long enough, the search leaves the week in place and the loop
            // after it doubles that until the piece fits.
            int64_t step = kSteps[sizeof kSteps / sizeof kSteps[0] - 1] * kSecond;
            for (const int64_t st : kSteps)
                if (static_cast<double>(length) / (st * kSecond) <= room) {
                    step = st * kSecond;
                    break;
                }
            while (static_cast<double>(length) / step > room) step *= 2;
            // Ticks are multiples of the step counted from time zero, not from the start of the
            // piece, so they land on round times. Rounding down can put the first one before the
            // piece, hence the skip.
            for (int64_t t = FloorDiv(piece.fromUs, step) * step; t <= piece.toUs; t += step) {
                if (t < piece.fromUs) continue;
                const double xt = X(t);
                const std::string x = N(xt);
                out_ += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + N(kAxis - 6) + "\" x2=\"" +
                        x + "\" y2=\"" + N(bottom + 4) + "\"/>";
                // Labels keep clear of each other and of the breaks' own labels.
                bool clear = xt - lastLabel >= 70;
                // A break's label is centred on the break, and 30 units to each side are kept free
                // for it.
                for (const AxisPiece& b : scale_.pieces())
                    if (b.isBreak && xt > b.x0 - 30 && xt < b.x1 + 30) clear = false;
                // The grid line above is drawn whether or not its label fits. lastLabel moves only
                // when a label is written, so a refused label does not push the next one away.
                if (clear) {
                    const std::string label = HtmlEscape(TickText(r_.clock, t, step));
                    out_ += "<text class=\"tick\" x=\"" + x + "\" y=\"" + N(kAxis - 9) + "\">" +
                            label + "</text>";
                    out_ += "<text class=\"tick\" x=\"" + x + "\" y=\"" + N(bottom + 16) + "\">" +
                            label + "</text>";
                    lastLabel = xt;
                }
                out_ += "\n";
            }
        }
        out_ += "</g>\n";
    }

    // "1 h 05 min", "59 min", "45 s": what fits under a break.
    static std::string ShortDuration(int64_t us) {
        // Rounds to the nearest second once, before choosing the form, so 3599.6 s reads "1 h" and
        // not "59 min". After that smaller units are cut off, not rounded: 90 s gives "1 min" and
        // 90,000 s gives "1 d 1 h".
        const int64_t s = (us + kSecond / 2) / kSecond;
        char text[48];
        if (s >= 86400)
            std::snprintf(text, sizeof text, "%lld d %lld h", static_cast<long long>(s / 86400),
                          static_cast<long long>(s / 3600 % 24));
        else if (s >= 3600 && s / 60 % 60 == 0)
            std::snprintf(text, sizeof text, "%lld h", static_cast<long long>(s / 3600));
        else if (s >= 3600)
            std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(s / 3600),
                          static_cast<long long>(s / 60 % 60));
        else if (s >= 60)
            std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(s / 60));
        else
            std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
        return text;
    }

    void Label(double y, const std::string& text, const std::string& scale = "") {
        out_ += "<text class=\"row-label\" x=\"" + N(kLeft - 8) + "\" y=\"" + N(y) + "\">" +
                HtmlEscape(text) + "</text>";
        if (!scale.empty())
            out_ += "<text class=\"row-scale\" x=\"" + N(kLeft - 8) + "\" y=\"" + N(y + 12) +
                    "\">" + HtmlEscape(scale) + "</text>";
        out_ += "\n";
    }

    // Takes the right edge, not a width; edges in the wrong order give a width of 0, since SVG
    // does not allow a negative one. `extra` and `title` go in as they are, so `extra` must be
    // finished attributes with a leading space and `title` the result of Title or empty.
    void Rect(const char* cls, double x0, double y, double x1, double h, const std::string& extra,
              const std::string& title) {
        out_ += std::string("<rect class=\"") + cls + "\" x=\"" + N(x0) + "\" y=\"" + N(y) +
                "\" width=\"" + N(std::max(x1 - x0, 0.0)) + "\" height=\"" + N(h) + "\"" + extra +
                ">" + title + "</rect>\n";
    }

    // The x range a bucket is drawn over: the bucket, within the lane.
    std::pair<double, double> BucketX(const Lane& lane, const Bucket& b) const {
        // A bucket of 10 s whose lane starts 4 s into it is drawn over its last 6 s only. The
        // inner min and max hold the cut inside the bucket, so `from` never passes `to` even if
        // the lane's limits lie outside it.
        int64_t from = b.startUs, to = b.startUs + r_.bucketUs;
        if (lane.firstUs) from = std::max(from, std::min(*lane.firstUs, to));
        if (lane.lastUs) to = std::min(to, std::max(*lane.lastUs, from));
        double x0 = X(from), x1 = X(to);
        if (x1 - x0 < 0.6) x1 = x0 + 0.6;  // a bucket is never thinner than a hairline
        return {x0, x1};
    }

    // A step outline over the buckets, one subpath per run of adjacent
    // buckets; `fill` closes each run down to the base line.
    template <typename Value>
    std::string Steps(const Lane& lane, double base, double top, double max, bool fill,
                      Value value) {
        std::string d;
        // Start time the next bucket must have to continue the current run. Any other start closes
        // the run, so missing buckets leave a hole in the line instead of being bridged. Buckets
        // therefore need to come in time order.
        int64_t expected = 0;
        bool open = false;
        // A filled run goes back to the base line and is closed; an outline is simply left where
        // it ends, without a stroke down to zero.
        auto close = [&] {
            if (open && fill) d += "V" + N(base) + "Z";
            open = false;
        };
        for (const Bucket& b : lane.buckets) {
            const auto [x0, x1] = BucketX(lane, b);
            // y grows downwards, so larger values lie nearer to `top`. With base - top = 62, a
            // value of half `max` rises 31 units; anything above `max` is held at the top. `max`
            // must not be zero, which NiceCeil ensures for both callers.
            const double y = base - std::min(value(b) / max, 1.0) * (base - top);
            if (!open || b.startUs != expected) {
                close();
                d += "M" + N(x0) + " " + (fill ? N(base) + "V" + N(y) : N(y));
                open = true;
            } else {
                // Within a run the pen already stands at the left edge of this bucket, so one
                // vertical stroke to the new height is enough.
                d += "V" + N(y);
            }
            d += "H" + N(x1);
            expected = b.startUs + r_.bucketUs;
        }
        close();
        return d;
    }

    // Gives the bucket's full time range, even where BucketX draws only part of it.
    std::string BucketTitle(const Bucket& b) const {
        std::string t = TimeText(r_.clock, b.startUs) + " to " +
                        TimeText(r_.clock, b.startUs + r_.bucketUs) + "\n";
        if (b.videoFrames > 0)
            t += "video " + BitRateText(b.VideoBitsPerSecond()) + ", " +
                 FrameRateText(b.VideoFramesPerSecond()) + ", " +
                 Count(b.keyFrames, "key frame", "key frames") + "\n";
        else
            t += "no video\n";
        t += b.audioFrames > 0
                 ? "audio " +
                       Grouped(static_cast<uint64_t>(std::llround(b.AudioBytesPerSecond()))) +
                       " bytes/s\n"
                 : "no audio\n";
        return t + "first frame " + AtByte(b.firstOffset);
    }

    std::string MarkTitle(const Mark& m) const {
        std::string t = Grouped(m.count) + " " + MarkLabel(m.type);
        // The number of events is mentioned only when it differs from the count, as in 7 frames
        // lost in 2 events; otherwise it would say the same thing twice.
        if (m.events != m.count) t += " in " + Count(m.events, "event", "events");
        if (m.bytes > 0) t += " (" + Count(m.bytes, "byte", "bytes") + ")";
        t += "\n" + TimeText(r_.clock, m.firstUs);
        if (m.lastUs != m.firstUs) t += " to " + TimeText(r_.clock, m.lastUs);
        return t + "\nfirst " + AtByte(m.offset);
    }

    // Draws one lane downwards from `top`. Each row ends by moving y on by its height and a gap,
    // and those moves have to match the sum in LaneBody.
    void LaneDrawing(const Lane& lane, size_t index, double top) {
        const std::string number = std::to_string(index + 1);
        out_ += "<g class=\"lane\" id=\"lane-" + number + "\">\n";
        // Header: which recording.
        out_ += "<text class=\"lane-name\" x=\"4\" y=\"" + N(top + 15) + "\">" +
                HtmlEscape(number + ". " + lane.name) + "</text>\n";
        std::string about = "format " + std::to_string(static_cast<int>(lane.format)) + ", " +
                            rec::FormatName(lane.format);
        for (const rec::StreamInfo& s : lane.streams) {
            // The last two bytes are the UTF-8 form of the multiplication sign. Any stream that is
            // not video is described as audio.
            if (s.type == rec::MediaType::kVideo)
                about += "; MPEG-4 visual " + std::to_string(s.video.width) + "\xC3\x97" +
                         std::to_string(s.video.height);
            else
                about += "; audio " + AudioFormatText(s);
        }
        out_ += "<text class=\"lane-about\" x=\"4\" y=\"" + N(top + 29) + "\">" +
                HtmlEscape(about) + "</text>\n";

        double y = top + kLaneHeader;
        const double bodyTop = y;
        const double body = LaneBody(lane, pictures_);
        double picturesAt = 0;
        // Only the place is reserved here; the pictures themselves are written at the end of the
        // lane. This y, the lane's top plus kLaneHeader, is also what ThumbnailPlace returns.
        if (pictures_) {
            picturesAt = y;
            y += kPictureRow + kRowGap;
        }
        // Hover columns first, under everything else: each bucket's figures.
        for (const Bucket& b : lane.buckets) {
            const auto [x0, x1] = BucketX(lane, b);
            Rect("bucket", x0, bodyTop, x1, body, "", Title(BucketTitle(b)));
        }
        // Pauses, across the whole lane.
        for (const Gap& g : lane.gaps) {
            double x0 = X(g.fromUs), x1 = X(g.toUs);
            // A short pause in a long recording could be narrower than a pixel, so the band gets
            // at least 2 units. The same lines also catch x1 lying left of x0.
            if (x1 - x0 < 2) x0 -= 1, x1 = x0 + 2;
            Rect("gap-band", x0, bodyTop, x1, body, "", "");
        }

        // Segments and the gaps between them.
        Label(y + 13, "segments");
        for (size_t i = 0; i < lane.segments.size(); ++i) {
            const SegmentSpan& g = lane.segments[i];
            double x0 = X(g.startUs), x1 = X(g.endUs);
            // A segment of a few frames stays visible at 1 unit wide; its title still gives the
            // exact times.
            if (x1 - x0 < 1) x1 = x0 + 1;
            Rect("segment", x0, y + 3, x1, kSegmentRow - 6, "",
                 Title("segment " + std::to_string(i + 1) + ": " + TimeText(r_.clock, g.startUs) +
                       " to " + TimeText(r_.clock, g.endUs) + " (" +
                       DurationText(g.endUs - g.startUs) + ")\n" +
                       Count(g.videoFrames, "video frame", "video frames") + ", " +
                       Count(g.audioFrames, "audio frame", "audio frames") + "\nstarts " +
                       AtByte(g.offset)));
        }
        for (const Gap& g : lane.gaps) {
            double x0 = X(g.fromUs), x1 = X(g.toUs);
            // Widened to 4 units around its middle, so the mark stays centred on the gap. It comes
            // after the segments in order to lie on top of them.
            if (x1 - x0 < 4) x0 = (x0 + x1) / 2 - 2, x1 = x0 + 4;
            Rect("gap-mark", x0, y + 1, x1, kSegmentRow - 2,
                 " data-from-us=\"" + std::to_string(g.fromUs) + "\" data-to-us=\"" +
                     std::to_string(g.toUs) + "\"",
                 Title(std::string(g.jumpUs < 0 ? "the clock goes back " : "gap of ") +
                       DurationText(g.jumpUs < 0 ? -g.jumpUs : g.jumpUs) + "\nfrom " +
                       TimeText(r_.clock, g.fromUs) + " to " + TimeText(r_.clock, g.toUs) +
                       "\nthe recording goes on " + AtByte(g.offset)));
        }
        y += kSegmentRow + kRowGap;

        // Video bit rate.
        double maxRate = 0, maxFps = 0, maxKeys = 0;
        // The maxima are taken from this lane alone, so each lane has its own scale; the range
        // beside the row label tells the reader which.
        for (const Bucket& b : lane.buckets) {
            maxRate = std::max(maxRate, b.VideoBitsPerSecond());
            maxFps = std::max(maxFps, b.VideoFramesPerSecond());
            maxKeys = std::max(maxKeys, static_cast<double>(b.keyFrames));
        }
        // Takes the first video stream whose stated rate is not zero. Zero means that none was
        // found, and then no dashed line is drawn.
        double statedFps = 0;
        for (const rec::StreamInfo& s : lane.streams)
            if (s.type == rec::MediaType::kVideo && statedFps == 0)
                statedFps = s.video.frameRate.ToDouble();
        const double rateScale = NiceCeil(maxRate);
        // Judged by the frames in the buckets, not by the stream list: a lane that names a video
        // stream but holds no video frames shows "no video".
        const bool hasVideo = maxFps > 0;
        Label(y + 12, "video bit rate", hasVideo ? "0 to " + BitRateText(rateScale) : "");
        if (!hasVideo)
            out_ += "<text class=\"none\" x=\"" + N(kLeft + 4) + "\" y=\"" + N(y + 12) +
                    "\">no video</text>\n";
        out_ += "<line class=\"base\" x1=\"" + N(kLeft) + "\" y1=\"" + N(y + kBitRateRow) +
                "\" x2=\"" + N(kLeft + kPlot) + "\" y2=\"" + N(y + kBitRateRow) + "\"/>\n";
        if (hasVideo)
            out_ += "<path class=\"bitrate\" d=\"" +
                    Steps(lane, y + kBitRateRow, y + 2, rateScale, true,
                          [](const Bucket& b) { return b.VideoBitsPerSecond(); }) +
                    "\"/>\n";
        y += kBitRateRow + kRowGap;

        // Frame rate, with the stated rate as a dashed line.
        const double fpsScale = NiceCeil(std::max(maxFps, statedFps * 1.2));
        Label(y + 12, "frame rate", hasVideo ? "0 to " + FrameRateText(fpsScale) : "");
        out_ += "<line class=\"base\" x1=\"" + N(kLeft) + "\" y1=\"" + N(y + kFrameRateRow) +
                "\" x2=\"" + N(kLeft + kPlot) + "\" y2=\"" + N(y + kFrameRateRow) + "\"/>\n";
        if (statedFps > 0 && lane.firstUs) {
            // The same mapping as in Steps with its top at y + 2, so the dashed line and the
            // measured curve can be compared. For a stated 25 and no higher measured rate the
            // scale is NiceCeil(30) = 50, and the line lies 21 units above the base.
            const double sy = y + kFrameRateRow - statedFps / fpsScale * (kFrameRateRow - 2);
            out_ += "<line class=\"stated-fps\" x1=\"" + N(X(*lane.firstUs)) + "\" y1=\"" + N(sy) +
                    "\" x2=\"" + N(X(*lane.lastUs)) + "\" y2=\"" + N(sy) + "\">" +
                    Title("the stream's frame rate: " + FrameRateText(statedFps)) + "</line>\n";
        }
        if (hasVideo)
            out_ += "<path class=\"fps\" d=\"" +
                    Steps(lane, y + kFrameRateRow, y + 2, fpsScale, false,
                          [](const Bucket& b) { return b.VideoFramesPerSecond(); }) +
                    "\"/>\n";
        y += kFrameRateRow + kRowGap;

        // Key frames: a tick in every bucket that holds one, taller for more.
        Label(y + 11, "key frames");
        // Collected separately so that all ticks become a single path, with the numbers written
        // after it and thus on top.
        std::string keys, counts;
        for (const Bucket& b : lane.buckets) {
            if (b.keyFrames == 0) continue;
            const auto [x0, x1] = BucketX(lane, b);
            // Between just over 4 and 16 units. With at most 3 key frames in a bucket, a bucket
            // with one gets 4 + 12 / 3 = 8.
            const double h =
                4 + (kKeyRow - 4) * (static_cast<double>(b.keyFrames) / std::max(maxKeys, 1.0));
            keys += "M" + N((x0 + x1) / 2) + " " + N(y + kKeyRow) + "v-" + N(h);
            // The number is written only where the bucket is at least 22 units wide and holds more
            // than one key frame.
            if (x1 - x0 >= 22 && b.keyFrames > 1)
                counts += "<text class=\"key-count\" x=\"" + N((x0 + x1) / 2 + 3) + "\" y=\"" +
                          N(y + kKeyRow - 3) + "\">" + std::to_string(b.keyFrames) + "</text>";
        }
        out_ += "<path class=\"keys\" d=\"" + keys + "\"/>" + counts + "\n";
        y += kKeyRow + kRowGap;

        // Marks for what went wrong or was mended, a row for each kind.
        const std::vector<MarkType> rows = MarkRows(lane);
        for (size_t row = 0; row < rows.size(); ++row) {
            // Centre line of this kind's row, 7 units below its top; symbols are centred on it and
            // the label's baseline sits 4 lower.
            const double cy = y + kMarkRow * static_cast<double>(row) + kMarkRow / 2;
            Label(cy + 4, MarkLabel(rows[row]));
            for (const Mark& m : lane.marks) {
                if (m.type != rows[row]) continue;
                out_ += "<g class=\"mark " + std::string(MarkKey(m.type)) + "\" data-first-us=\"" +
                        std::to_string(m.firstUs) + "\" data-count=\"" + std::to_string(m.count) +
                        "\">" + Title(MarkTitle(m)) + MarkSymbol(m.type, X(m.firstUs), cy) +
                        "</g>\n";
            }
        }
        // Fills the one row that LaneBody keeps for a lane without marks, so its height is the
        // same as with one kind.
        if (rows.empty()) {
            Label(y + 11, "losses");
            out_ += "<text class=\"none\" x=\"" + N(kLeft + 4) + "\" y=\"" + N(y + 11) +
                    "\">none</text>\n";
        }
        y += kMarkRow * static_cast<double>(std::max<size_t>(1, rows.size())) + kRowGap;

        // Audio: where it comes.
        bool hasAudio = false;
        // Asks the stream list, unlike the video rows: "no audio" appears only when no audio
        // stream is named.
        for (const rec::StreamInfo& s : lane.streams) hasAudio |= s.type == rec::MediaType::kAudio;
        Label(y + 11, "audio");
        std::string formats;
        // One text for the whole lane, since a run does not say which stream it came from. Several
        // formats are joined by semicolons and repeated in each run's title.
        for (const rec::StreamInfo& s : lane.streams)
            if (s.type == rec::MediaType::kAudio)
                formats += (formats.empty() ? "" : "; ") + AudioFormatText(s);
        for (const AudioRun& a : lane.audio) {
            double x0 = X(a.startUs), x1 = X(a.endUs);
            if (x1 - x0 < 1) x1 = x0 + 1;
            Rect("audio", x0, y + 2, x1, kAudioRow - 4, "",
                 Title("audio " + TimeText(r_.clock, a.startUs) + " to " +
                       TimeText(r_.clock, a.endUs) + " (" + DurationText(a.endUs - a.startUs) +
                       ")\n" + formats));
        }
        if (!hasAudio)
            out_ += "<text class=\"none\" x=\"" + N(kLeft + 4) + "\" y=\"" + N(y + 11) +
                    "\">no audio</text>\n";
        if (lane.buckets.empty())
            out_ += "<text class=\"none\" x=\"" + N(kLeft + 4) + "\" y=\"" + N(bodyTop + 60) +
                    "\">no frames</text>\n";
        // Last, so that they lie over the hover columns and take the clicks.
        if (pictures_) Pictures(lane, index, picturesAt);
        out_ += "</g>\n";
    }

    // The key frames' pictures, each a link to its larger view on the page
    // (ThumbnailId); a key frame that does not decode is a marked box.
    void Pictures(const Lane& lane, size_t index, double y) {
        Label(y + 14, "pictures", lane.thumbnails.empty() ? "" : "click to enlarge");
        if (lane.thumbnails.empty()) {
            // The lane's own note, if there is one, explains the empty row better than the general
            // text.
            const std::string why =
                lane.thumbnailNote.empty() ? std::string("no key frames") : lane.thumbnailNote;
            out_ += "<text class=\"none\" x=\"" + N(kLeft + 4) + "\" y=\"" + N(y + 14) + "\">" +
                    HtmlEscape(why) + "</text>\n";
            return;
        }
        out_ += "<g class=\"thumbs\">\n";
        for (size_t k = 0; k < lane.thumbnails.size(); ++k) {
            const Thumbnail& t = lane.thumbnails[k];
            // Keeps the whole box inside the plot: centres stay between 206 and 1138, so a picture
            // at either end is moved inwards a little from its true time. The exact time is in the
            // data attribute.
            const double cx = std::clamp(X(t.atUs), kLeft + kThumbBoxWidth / 2,
                                         kLeft + kPlot - kThumbBoxWidth / 2);
            const double x = cx - kThumbBoxWidth / 2;
            // Shared by the image and the frame around it, or by the box and its text, so that
            // they cover the same area.
            const std::string box = "x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" +
                                    N(kThumbBoxWidth) + "\" height=\"" + N(kThumbBoxHeight) + "\"";
            // Both kinds of box carry these attributes. The offset is left out when unknown
            // instead of being written as some number.
            const std::string data =
                " data-time-us=\"" + std::to_string(t.atUs) + "\" data-reason=\"" +
                ThumbnailReasonKey(t.reason) + "\"" +
                (t.offset ? " data-offset=\"" + std::to_string(*t.offset) + "\"" : std::string());
            if (t.decoded) {
                const std::string id = ThumbnailId(index, k);
                out_ += "<a class=\"thumb\" href=\"#" + id + "\"" + data + ">" +
                        Title(ThumbnailCaption(r_, t) + "\nclick to enlarge") + "<image id=\"img-" +
                        id + "\" " + box +
                        " preserveAspectRatio=\"xMidYMid meet\" href=\"data:image/jpeg;base64," +
                        Base64(t.jpeg) + "\"/><rect class=\"thumb-frame\" " + box + "/></a>\n";
            } else {
                out_ += "<g class=\"thumb-missing\"" + data + ">" +
                        Title(ThumbnailCaption(r_, t) + "\nthis key frame does not decode") +
                        "<rect class=\"thumb-missing-box\" " + box +
                        "/><path class=\"thumb-missing-cross\" d=\"M" + N(x + 4) + " " + N(y + 4) +
                        "L" + N(x + kThumbBoxWidth - 4) + " " + N(y + kThumbBoxHeight - 4) + "M" +
                        N(x + kThumbBoxWidth - 4) + " " + N(y + 4) + "L" + N(x + 4) + " " +
                        N(y + kThumbBoxHeight - 4) + "\"/><text class=\"thumb-missing-text\" x=\"" +
                        N(cx) + "\" y=\"" + N(y + kThumbBoxHeight / 2 + 3) +
                        "\">no picture</text></g>\n";
            }
            // Asking for a step of one second makes TickText write the seconds as well.
            out_ += "<text class=\"thumb-time\" x=\"" + N(cx) + "\" y=\"" +
                    N(y + kThumbBoxHeight + 10) + "\">" +
                    HtmlEscape(TickText(r_.clock, t.atUs, kSecond)) + "</text>";
            if (t.offset)
                out_ += "<text class=\"thumb-offset\" x=\"" + N(cx) + "\" y=\"" +
                        N(y + kThumbBoxHeight + 21) + "\">@" + std::to_string(*t.offset) +
                        "</text>";
            out_ += "\n";
        }
        out_ += "</g>\n";
    }

    // Only a reference is kept, so the report has to live as long as the drawing.
    const Report& r_;
    AxisScale scale_;
    bool pictures_;
    std::string out_;
};
}  // namespace

// Offsets are chosen so that each shape is centred on the point. The first one starts at (x - 5, y
// - 4.5), runs 10 to the right and meets its tip at (x, y + 4.5). Colour is left to the class on
// the surrounding element.
std::string MarkSymbol(MarkType type, double x, double y) {
    const std::string cx = N(x), cy = N(y);
    switch (type) {
    case MarkType::kDamaged:  // a triangle pointing down
        return "<path d=\"M" + N(x - 5) + " " + N(y - 4.5) + "h10l-5 9z\"/>";
    case MarkType::kDropped:  // a square
        return "<path d=\"M" + N(x - 4) + " " + N(y - 4) + "h8v8h-8z\"/>";
    case MarkType::kSkipped:  // a bar
        return "<path d=\"M" + N(x - 1.5) + " " + N(y - 5) + "h3v10h-3z\"/>";
    case MarkType::kRecovered:  // a circle
        return "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4.5\"/>";
    case MarkType::kLostBlocks:  // a diamond
        return "<path d=\"M" + cx + " " + N(y - 5.5) + "l5.5 5.5-5.5 5.5-5.5-5.5z\"/>";
    case MarkType::kLostFrames:  // a triangle pointing up
        return "<path d=\"M" + N(x - 5) + " " + N(y + 4.5) + "h10l-5-9z\"/>";
    }
    // Reached only by a value outside the listed kinds, which then draws nothing.
    return "";
}

std::string TimelineSvg(const Report& report) { return Drawing(report).Draw(); }

// Works out again what Draw and Pictures do, without drawing: the heights of the lanes before this
// one, then the same clamp for x. In the first lane the top edge is 26 + 34 = 60. Both indexes
// must exist, as they are not checked.
std::pair<double, double> ThumbnailPlace(const Report& report, size_t lane, size_t thumbnail) {
    const AxisScale scale(report, kLeft, kPlot);
    const bool pictures = report.thumbnailWidth > 0;
    double y = kAxis;
    for (size_t i = 0; i < lane; ++i)
        y += kLaneHeader + LaneBody(report.lanes[i], pictures) + kLaneGap;
    const Thumbnail& t = report.lanes[lane].thumbnails[thumbnail];
    const double cx =
        std::clamp(scale.X(t.atUs), kLeft + kThumbBoxWidth / 2, kLeft + kPlot - kThumbBoxWidth / 2);
    return {cx - kThumbBoxWidth / 2, y + kLaneHeader};
}

std::string SvgNumber(double v) { return N(v); }

// Indexes count from zero but ids from one, to agree with the lane numbers in the headers. The
// link in Pictures leads to this id, so the larger view must carry exactly the same one.
std::string ThumbnailId(size_t lane, size_t thumbnail) {
    return "pic-" + std::to_string(lane + 1) + "-" + std::to_string(thumbnail + 1);
}

std::string ThumbnailCaption(const Report& report, const Thumbnail& t) {
    std::string text = "key frame at " + TimeText(report.clock, t.atUs) + ", " + AtByte(t.offset);
    switch (t.reason) {
    case ThumbnailReason::kSegmentStart: text += "\nthe start of a segment"; break;
    case ThumbnailReason::kBeforeGap: text += "\nthe last key frame before a gap"; break;
    case ThumbnailReason::kDamage: text += "\nthe key frame nearest to a damage mark"; break;
    // Pictures picked just to cover the time range need no explanation.
    case ThumbnailReason::kSpread: break;
    }
    return text;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Comparing i + 2 with the size, rather than i with size - 2, keeps the unsigned arithmetic
    // from wrapping on fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v =
            (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (const int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        // One or two bytes are left, and missing bits count as zero. "Ma" becomes "TWE=" and "M"
        // alone becomes "TQ==".
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace zrsp_tool::report
