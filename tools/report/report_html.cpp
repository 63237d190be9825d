/*
 * Writes the finished report model as a single HTML page, returned as a string. ReportHtml puts
 * the head, the timeline, the summary and the detail tables together in page order, and the
 * helpers each return a ready piece of markup. Texts from the report, such as lane names, notes
 * and the generator, are escaped where they enter the markup; pieces that are already HTML are
 * joined as they are, so escaping them again would spoil them. The enlarged pictures depend on the
 * timeline being in the same page, since they refer to its images by id.
 */
#include "report_html.h"

#include <algorithm>

#include "report_axis_scale.h"
#include "report_style.h"
#include "report_svg.h"
#include "report_text.h"

namespace zrsp_tool::report {

namespace rec = zrsp::recording;

namespace {

// The pointer leads into the lane's own list and is valid as long as that list is unchanged. It is
// null for a lane without video, which callers must test.
const rec::StreamInfo* FirstVideo(const Lane& lane) {
    for (const rec::StreamInfo& s : lane.streams)
        if (s.type == rec::MediaType::kVideo) return &s;
    return nullptr;
}

// Returns HTML, not text: the video part carries entities and is made of numbers and fixed words,
// while the audio part is built as plain text and escaped as a whole. Streams are parted by line
// breaks, and a lane with no streams reads "none".
std::string StreamsCell(const Lane& lane) {
    std::string out;
    for (const rec::StreamInfo& s : lane.streams) {
        if (!out.empty()) out += "<br>";
        if (s.type == rec::MediaType::kVideo) {
            const rec::VideoStreamInfo& v = s.video;
            out += "video: MPEG-4 visual, " + std::to_string(v.width) + "&times;" +
                   std::to_string(v.height) + " pixels";
            if (v.reorders) out += ", with B-frames";
        } else {
            const rec::AudioStreamInfo& a = s.audio;
            std::string text =
                std::string("audio: ") + rec::AudioCodecName(a.codec) + ", " +
                Grouped(a.sampleRate) + " Hz, " + std::to_string(a.bitsPerSample) + "-bit, " +
                (a.channels == 1 ? std::string("mono") : Count(a.channels, "channel", "channels"));
            // The confidence is put into words for a guessed codec only: 0.5 and above is sure,
            // 0.2 up to 0.5 likely, below that unsure. A guess at 0.35 thus reads "likely".
            if (a.decision == rec::CodecDecision::kGuessed) {
                const char* sure = a.confidence >= 0.5   ? "sure"
                                   : a.confidence >= 0.2 ? "likely"
                                                         : "unsure";
                text += std::string(" (told from the samples: ") + sure + ")";
            } else if (a.decision == rec::CodecDecision::kOverridden) {
                text += " (as given)";
            }
            out += HtmlEscape(text);
        }
    }
    return out.empty() ? "none" : out;
}

// One row of the summary table: a label and one cell per lane.
class Table {
public:
    explicit Table(const Report& report) : r_(report) {}

    // A row of text cells; `cell` gives escaped HTML.
    template <typename Cell>
    void Row(const char* label, Cell cell) {
        // The label goes in unescaped, like the cells, so it has to be valid HTML already.
        body_ += "<tr><th scope=\"row\">" + std::string(label) + "</th>";
        for (const Lane& lane : r_.lanes) body_ += "<td>" + cell(lane) + "</td>";
        body_ += "</tr>\n";
    }
    // A row of counts; the number is kept as data beside its text, and a
    // count of something gone wrong is shown as a warning.
    template <typename Value, typename Text>
    void CountRow(const char* label, const char* key, bool warn, Value value, Text text) {
        body_ += "<tr><th scope=\"row\">" + std::string(label) + "</th>";
        for (const Lane& lane : r_.lanes) {
            // Taken once per lane and used for the warning, the data attribute and the text, so
            // that the three agree. With warn set, a count of 3 gets the class warn beside num; a
            // count of 0 gets num alone.
            const uint64_t v = value(lane);
            body_ += std::string("<td class=\"num") + (warn && v > 0 ? " warn" : "") +
                     "\" data-key=\"" + key + "\" data-value=\"" + std::to_string(v) + "\">" +
                     text(lane, v) + "</td>";
        }
        body_ += "</tr>\n";
    }

    // Puts the head around the rows gathered so far, so it is called after the last row. The head
    // goes through the lanes in the same order as the rows do, which keeps names above their own
    // columns; the numbers start at 1.
    std::string Html() const {
        std::string head = "<table class=\"summary\">\n<thead><tr><th scope=\"col\">recording</th>";
        for (size_t i = 0; i < r_.lanes.size(); ++i)
            head += "<th scope=\"col\" class=\"name\">" + std::to_string(i + 1) + ". " +
                    HtmlEscape(r_.lanes[i].name) + "</th>";
        return head + "</tr></thead>\n<tbody>\n" + body_ + "</tbody>\n</table>\n";
    }

private:
    // A reference, not a copy: the report must outlive the table.
    const Report& r_;
    std::string body_;
};

// Fills one column per lane, row by row in the order of the calls. Rows that concern few
// recordings are added when at least one lane has something to say; the other lanes then get an
// empty cell, so that the columns stay aligned.
std::string SummaryTable(const Report& r) {
    Table t(r);
    auto plain = [](const Lane&, uint64_t v) { return Grouped(v); };
    t.Row("format", [](const Lane& l) {
        return std::to_string(static_cast<int>(l.format)) + ", " +
               HtmlEscape(rec::FormatName(l.format));
    });
    t.Row("streams", StreamsCell);
    t.CountRow(
        "size", "sizeBytes", false, [](const Lane& l) { return l.sizeBytes; },
        [](const Lane&, uint64_t v) { return SizeText(v); });
    bool hashed = false;
    for (const Lane& l : r.lanes) hashed |= l.sha256.has_value();
    if (hashed)
        t.Row("SHA-256", [](const Lane& l) {
            return l.sha256 ? "<code>" + HtmlEscape(*l.sha256) + "</code>" : std::string();
        });
    t.Row("frame rate", [](const Lane& l) {
        const rec::StreamInfo* v = FirstVideo(l);
        // A rate with a numerator of 0 counts as unknown, as does a lane without video.
        std::string text = v && v->video.frameRate.num > 0
                               ? FrameRateText(v->video.frameRate.ToDouble())
                               : "unknown";
        // The average divides by the time recorded, not by the span from first to last, so pauses
        // do not lower it. 1500 frames in 60000000 microseconds give 25 per second. The test for
        // zero guards the division.
        const uint64_t frames = l.stats.videoKeyFrames + l.stats.videoOtherFrames;
        if (frames > 0 && l.recordedUs > 0)
            text += " (" +
                    FrameRateText(static_cast<double>(frames) * 1e6 /
                                  static_cast<double>(l.recordedUs)) +
                    " on average while recording)";
        return HtmlEscape(text);
    });
    t.Row("duration", [](const Lane& l) {
        // Only firstUs is tested before both are read, so the two must be set together.
        if (!l.firstUs) return std::string("no frames");
        std::string text = DurationText(*l.lastUs - *l.firstUs);
        // With several segments the span includes the pauses between them, so the time actually
        // recorded is given beside it.
        if (l.segments.size() > 1)
            text += " (" + DurationText(static_cast<int64_t>(l.recordedUs)) + " recorded, in " +
                    Count(l.segments.size(), "segment", "segments") + ")";
        return HtmlEscape(text);
    });
    t.Row("first", [&](const Lane& l) {
        return l.firstUs ? HtmlEscape(TimeText(r.clock, *l.firstUs)) : "&ndash;";
    });
    t.Row("last", [&](const Lane& l) {
        return l.lastUs ? HtmlEscape(TimeText(r.clock, *l.lastUs)) : "&ndash;";
    });
    t.CountRow(
        "video frames", "videoFrames", false,
        [](const Lane& l) { return l.stats.videoKeyFrames + l.stats.videoOtherFrames; },
        [](const Lane& l, uint64_t v) {
            return Grouped(v) + " (" + Grouped(l.stats.videoKeyFrames) + " key, " +
                   Grouped(l.stats.videoOtherFrames) + " other)";
        });
    t.CountRow(
        "key frames", "videoKeyFrames", false, [](const Lane& l) { return l.stats.videoKeyFrames; },
        [](const Lane& l, uint64_t v) {
            std::string text = Grouped(v);
            // The count is the divisor here, hence the test. 30 key frames in 60 s recorded make
            // one every 2 s.
            if (v > 0 && l.recordedUs > 0)
                text += " (one every " + DurationText(static_cast<int64_t>(l.recordedUs / v)) +
                        " on average)";
            return HtmlEscape(text);
        });
    t.CountRow(
        "audio frames", "audioFrames", false, [](const Lane& l) { return l.stats.audioFrames; },
        [](const Lane& l, uint64_t v) {
            return Grouped(v) + " (" + Count(l.stats.audioBytes, "byte", "bytes") + " of samples)";
        });
    // Counted from the lane's own gap list, the one DetailTables prints, so the number here
    // matches the rows there.
    t.CountRow(
        "gaps", "gaps", true, [](const Lane& l) { return static_cast<uint64_t>(l.gaps.size()); },
        [](const Lane& l, uint64_t v) {
            // The clock's jumps as the recording layer measures them
            // (info and --json give the same).
            int64_t paused = 0;
            // A clock that jumps back is counted as a gap but adds no paused time. Jumps of +10 s
            // and -3 s give 2 gaps and 10 s in all.
            for (const Gap& g : l.gaps) paused += g.jumpUs > 0 ? g.jumpUs : 0;
            return v > 0 ? Grouped(v) + " (" + HtmlEscape(DurationText(paused)) + " in all)"
                         : Grouped(v);
        });
    t.CountRow(
        "damaged frames", "damagedFrames", true,
        [](const Lane& l) { return l.stats.damagedFrames; }, plain);
    // Recovered frames, like skipped frames and bytes in no frame further down, pass false for
    // warn and are not highlighted, however high the count.
    t.CountRow(
        "recovered frames", "recoveredFrames", false,
        [](const Lane& l) { return l.stats.recoveredFrames; }, plain);
    t.CountRow(
        "dropped frames", "droppedFrames", true,
        [](const Lane& l) { return l.stats.droppedFrames; },
        [](const Lane& l, uint64_t v) {
            return v > 0 ? Grouped(v) + " (" + Count(l.stats.droppedBytes, "byte", "bytes") + ")"
                         : Grouped(v);
        });
    t.CountRow(
        "lost blocks", "lostBlocks", true, [](const Lane& l) { return l.stats.lostBlocks; }, plain);
    t.CountRow(
        "lost frames", "lostFrames", true, [](const Lane& l) { return l.stats.lostFrames; },
        [](const Lane& l, uint64_t v) {
            return v > 0 ? Grouped(v) + " (" + Count(l.stats.lostBytes, "byte", "bytes") + ")"
                         : Grouped(v);
        });
    t.CountRow(
        "skipped frames", "skippedFrames", false,
        [](const Lane& l) { return l.stats.skippedFrames; }, plain);
    t.CountRow(
        "bytes in no frame", "bytesInNoFrame", false,
        [](const Lane& l) { return l.stats.BytesInNoFrame(); },
        [](const Lane&, uint64_t v) { return SizeText(v); });
    // A negative drift stands for "none to show", while 0 is a value and brings up the row.
    // Padding needs more than 0 bytes.
    bool drift = false, padding = false;
    for (const Lane& l : r.lanes) {
        drift |= l.stats.audioDriftUs >= 0;
        padding |= l.stats.trailingPaddingBytes > 0;
    }
    if (drift)
        t.Row("audio drift", [](const Lane& l) {
            if (l.stats.audioDriftUs < 0) return std::string();
            std::string text =
                DurationText(l.stats.audioDriftUs) + " beyond what its place in the stream tells";
            if (l.stats.audioReanchors > 0)
                text += ", anchored anew " + Count(l.stats.audioReanchors, "time", "times");
            return HtmlEscape(text);
        });
    if (padding)
        t.Row("padding", [](const Lane& l) {
            return l.stats.trailingPaddingBytes > 0
                       ? HtmlEscape(Count(l.stats.trailingPaddingBytes, "byte", "bytes") +
                                    " behind the last frame, left out of it")
                       : std::string();
        });
    bool truncated = false;
    for (const Lane& l : r.lanes) truncated |= l.stats.truncated.has_value();
    if (truncated)
        t.Row("truncated", [](const Lane& l) {
            if (!l.stats.truncated) return std::string();
            const auto& cut = *l.stats.truncated;
            std::string text = "the last frame holds " + Count(cut.heldBytes, "byte", "bytes");
            // The expected length may be unknown; then the text just says that the rest is cut
            // off.
            if (cut.expectedBytes)
                text += " of " + Grouped(*cut.expectedBytes);
            else
                text += ", the rest is cut off";
            return HtmlEscape(text);
        });
    bool note = false;
    for (const Lane& l : r.lanes) note |= l.stats.videoInAudioOnlyAt.has_value();
    if (note)
        t.Row("note", [](const Lane& l) {
            if (!l.stats.videoInAudioOnlyAt) return std::string();
            // Written without digit grouping, unlike the other offsets, because the reader is to
            // give the number back as the argument of --skip.
            const std::string at = std::to_string(*l.stats.videoInAudioOnlyAt);
            return HtmlEscape("read as audio only, but video start codes follow from byte " + at +
                              ": the recording may begin in the middle; try --skip " + at);
        });
    return t.Html();
}

// Segments, gaps and losses of each recording as printed tables: the
// timeline's hover titles vanish on paper and in screenshots.
std::string DetailTables(const Report& r) {
    // Tests whether there is an offset, not its value, so byte 0 is printed as 0 and not as
    // unknown.
    auto offset = [](const std::optional<uint64_t>& at) {
        return at ? Grouped(*at) : std::string("unknown");
    };
    std::string out;
    // The segments table is written for each lane, even with no rows; the gaps and losses tables
    // appear only where the lane has entries.
    for (const Lane& l : r.lanes) {
        out += "<h3>" + HtmlEscape(l.name) + "</h3>\n";
        out +=
            "<table class=\"details\"><caption>Segments</caption>\n<tr><th scope=\"col\">#</th><th "
            "scope=\"col\">from</th>"
            "<th scope=\"col\">to</th><th scope=\"col\">length</th><th scope=\"col\">video "
            "frames</th>"
            "<th scope=\"col\">audio frames</th><th scope=\"col\">at byte</th></tr>\n";
        for (size_t k = 0; k < l.segments.size(); ++k) {
            const SegmentSpan& s = l.segments[k];
            out += "<tr><td>" + std::to_string(k + 1) + "</td><td>" +
                   HtmlEscape(TimeText(r.clock, s.startUs)) + "</td><td>" +
                   HtmlEscape(TimeText(r.clock, s.endUs)) + "</td><td>" +
                   HtmlEscape(DurationText(s.endUs - s.startUs)) + "</td><td>" +
                   Grouped(s.videoFrames) + "</td><td>" + Grouped(s.audioFrames) + "</td><td>" +
                   offset(s.offset) + "</td></tr>\n";
        }
        out += "</table>\n";
        if (!l.gaps.empty()) {
            out +=
                "<table class=\"details\"><caption>Gaps</caption>\n<tr><th scope=\"col\">#</th><th "
                "scope=\"col\">from</th>"
                "<th scope=\"col\">to</th><th scope=\"col\">the clock jumps</th><th "
                "scope=\"col\">at byte</th></tr>\n";
            for (size_t k = 0; k < l.gaps.size(); ++k) {
                const Gap& g = l.gaps[k];
                // The sign of a jump is turned into the word "back" and its size is printed as a
                // positive duration.
                out += "<tr><td>" + std::to_string(k + 1) + "</td><td>" +
                       HtmlEscape(TimeText(r.clock, g.fromUs)) + "</td><td>" +
                       HtmlEscape(TimeText(r.clock, g.toUs)) + "</td><td>" +
                       HtmlEscape((g.jumpUs < 0 ? "back " : "") +
                                  DurationText(g.jumpUs < 0 ? -g.jumpUs : g.jumpUs)) +
                       "</td><td>" + offset(g.offset) + "</td></tr>\n";
            }
            out += "</table>\n";
        }
        if (!l.marks.empty()) {
            out +=
                "<table class=\"details\"><caption>Losses and repairs</caption>\n<tr><th "
                "scope=\"col\">what</th>"
                "<th scope=\"col\">from</th><th scope=\"col\">to</th><th scope=\"col\">events</th>"
                "<th scope=\"col\">frames</th><th scope=\"col\">bytes</th><th scope=\"col\">first "
                "at byte</th></tr>\n";
            // A mark can stand for several events, so its row gives a range of times and three
            // separate figures: events, frames and bytes. The offset belongs to the first of them.
            for (const Mark& m : l.marks)
                out += "<tr><td>" + HtmlEscape(MarkLabel(m.type)) + "</td><td>" +
                       HtmlEscape(TimeText(r.clock, m.firstUs)) + "</td><td>" +
                       HtmlEscape(TimeText(r.clock, m.lastUs)) + "</td><td>" + Grouped(m.events) +
                       "</td><td>" + Grouped(m.count) + "</td><td>" + Grouped(m.bytes) +
                       "</td><td>" + offset(m.offset) + "</td></tr>\n";
            out += "</table>\n";
        }
    }
    return out;
}

// The swatches are drawn in boxes of 16 by 16 and coloured through their classes by the page's
// style sheet.
std::string Legend() {
    // Symbol and text are both written as they are, without escaping.
    auto item = [](const std::string& symbol, const char* text) {
        return "<li><svg viewBox=\"0 0 16 16\" aria-hidden=\"true\">" + symbol + "</svg>" + text +
               "</li>";
    };
    std::string out = "<ul class=\"legend\">";
    out += item("<rect class=\"sw-segment\" x=\"0\" y=\"4\" width=\"16\" height=\"8\"/>",
                "segment (recording runs)");
    out += item("<rect class=\"sw-gap\" x=\"1\" y=\"3\" width=\"14\" height=\"10\"/>",
                "gap (the clock jumps)");
    out += item("<rect class=\"sw-bitrate\" x=\"1\" y=\"5\" width=\"14\" height=\"10\"/>",
                "video bit rate");
    out += item("<path class=\"sw-fps\" d=\"M0 11H6V5H16\" fill=\"none\"/>",
                "video frames per second");
    out += item("<path class=\"sw-keys\" d=\"M8 2V15\"/>", "key frames");
    out += item("<rect class=\"sw-audio\" x=\"0\" y=\"5\" width=\"16\" height=\"6\"/>", "audio");
    // Walks the list of mark types and takes key, symbol and label from the shared functions, so a
    // type added to that list gets its legend entry without a change here. 8, 8 is the middle of
    // the box.
    for (const MarkType type : kMarkTypes)
        out += item(
            "<g class=\"" + std::string(MarkKey(type)) + "\">" + MarkSymbol(type, 8, 8) + "</g>",
            MarkLabel(type));
    return out + "</ul>\n";
}

// The larger view of every picture: hidden until its link makes it the
// page's target (no script). It shows the lane's own <image> again through
// <use>, so that each JPEG is on the page once.
std::string EnlargedPictures(const Report& r) {
    std::string out;
    for (size_t i = 0; i < r.lanes.size(); ++i) {
        const Lane& lane = r.lanes[i];
        for (size_t k = 0; k < lane.thumbnails.size(); ++k) {
            const Thumbnail& t = lane.thumbnails[k];
            // Without a decoded picture there is nothing to enlarge. k still counts the thumbnail,
            // so the ids of those that follow keep matching their place in the lane.
            if (!t.decoded) continue;
            // Serves twice: as the id of the enlarged view, which a link targets to show it, and,
            // with "img-" in front, as the id of the image it copies. It must be formed from the
            // same lane and thumbnail numbers as on the timeline.
            const std::string id = ThumbnailId(i, k);
            const std::string caption =
                std::to_string(i + 1) + ". " + lane.name + ": " + ThumbnailCaption(r, t);
            // The <use> copies the <image> with its place on the lane: the
            // view box is that place.
            const auto [x, y] = ThumbnailPlace(r, i, k);
            std::string text;
            // The caption has line breaks, but here it serves as a label and as running text, so
            // each break becomes "; ". The result is still plain text and is escaped at each use
            // below.
            for (const char c : caption) text += c == '\n' ? std::string("; ") : std::string(1, c);
            // The width is three times the thumbnail's, at least 480 pixels and at most 92% of the
            // window: 120 gives 480, 200 gives 600. Both close links lead to the timeline section,
            // which takes the target away from this view and so hides it again.
            out += "<div class=\"enlarged\" id=\"" + id + "\" role=\"dialog\" aria-label=\"" +
                   HtmlEscape(text) + "\">" +
                   "<a class=\"close\" href=\"#timeline\" aria-label=\"close\"></a><figure><svg "
                   "viewBox=\"" +
                   SvgNumber(x) + " " + SvgNumber(y) + " " + SvgNumber(kThumbBoxWidth) + " " +
                   SvgNumber(kThumbBoxHeight) + "\" style=\"width: min(92vw, " +
                   std::to_string(std::max(480, 3 * r.thumbnailWidth)) +
                   "px)\" role=\"img\" aria-label=\"" + HtmlEscape(text) + "\"><use href=\"#img-" +
                   id + "\"/></svg><figcaption>" + HtmlEscape(text) +
                   " <a href=\"#timeline\">close</a></figcaption></figure></div>\n";
        }
    }
    return out;
}

// Returns plain text with the lane names joined by commas; the caller escapes it.
std::string PageTitle(const Report& r) {
    std::string names;
    for (const Lane& l : r.lanes) names += (names.empty() ? "" : ", ") + l.name;
    return "Recording report: " + names;
}
}  // namespace

// The steps append to one string in page order, so moving a block here moves it on the page. The
// report is only read.
std::string ReportHtml(const Report& r) {
    std::string out;
    out.reserve(64 * 1024);
    // The character set is declared ahead of the first text from the report, so that names in the
    // title are already read as UTF-8.
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing from anywhere: the page is complete as it is.
    // The pictures are in the page itself, as data URIs.
    out += std::string(
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "style-src 'unsafe-inline'") +
           (r.thumbnailWidth > 0 ? "; img-src data:" : "") + "\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    out += "<meta name=\"generator\" content=\"" + HtmlEscape(r.generator) + "\">\n";
    // The style sheet goes in unescaped, since browsers do not decode entities inside a style
    // element.
    out += "<title>" + HtmlEscape(PageTitle(r)) + "</title>\n<style>" + kReportCss +
           "</style>\n</head>\n<body>\n";
    out += "<header>\n<h1>" +
           HtmlEscape(r.lanes.size() == 1
                          ? "Recording report"
                          : "Recording report, " + std::to_string(r.lanes.size()) + " recordings") +
           "</h1>\n";
    // A bucket of 1000000 microseconds reads "Rates per second"; other widths are given as their
    // duration followed by "bucket".
    out += "<p class=\"muted\">Time axis: " + HtmlEscape(AxisName(r.clock)) + ", " +
           HtmlEscape(TimeText(r.clock, r.startUs)) + " to " +
           HtmlEscape(TimeText(r.clock, r.endUs)) + ". Rates per " +
           HtmlEscape(r.bucketUs == 1000000 ? std::string("second")
                                            : DurationText(r.bucketUs) + " bucket") +
           ".";
    // Built just to learn whether the axis has breaks; nothing is drawn with it, so the width of
    // 1000 does not show on the page.
    const AxisScale scale(r, 0, 1000);
    if (scale.broken())
        out +=
            " Long pauses in which nothing was recorded are cut out of the axis and shown as a "
            "narrow break with their length.";
    out += " Hover for times and file offsets.</p>\n";
    for (const std::string& note : r.notes) out += "<p>" + HtmlEscape(note) + "</p>\n";
    out += "</header>\n";
    // The id is what the close links of the enlarged pictures point to, so the two must be changed
    // together.
    out += "<section id=\"timeline\">\n<h2>Timeline</h2>\n" + Legend() + TimelineSvg(r) +
           EnlargedPictures(r) + "</section>\n";
    out += "<section>\n<h2>Summary</h2>\n" + SummaryTable(r) + "</section>\n";
    out += "<section>\n<h2>Segments, gaps and losses</h2>\n" + DetailTables(r) + "</section>\n";
    out += "<footer>Made by " + HtmlEscape(r.generator) +
           ". Byte offsets count from the start of each file.</footer>\n";
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace zrsp_tool::report
