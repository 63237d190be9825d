/*
 * Turns a finished report into one JSON text by joining strings, with no document tree in between.
 * ReportJson writes the outer object and calls LaneJson for each recording. LaneJson in turn
 * gathers the stream, count, segment, gap, audio, mark and bucket objects through Array. Object
 * places braces and commas, so fields come out in the order of the calls. Nothing is kept between
 * calls and the report is only read.
 */
#include "report_json.h"

#include <cstdio>
#include <utility>

#include "report_text.h"

namespace zrsp_tool::report {

namespace rec = zrsp::recording;

namespace {
// A JSON object written field by field.
class Object {
public:
    // Leaves the indent empty, which selects the one-line form used for the small objects inside
    // arrays.
    Object() = default;
    // Fields one per line, at this indent.
    explicit Object(std::string indent) : indent_(std::move(indent)) {}

    // The value goes in as it stands, so the caller must pass finished JSON: a number, a literal,
    // a quoted string or a nested object. The name is not escaped either. An empty text_ means no
    // field has been written yet, which decides between the opening brace and a comma. For
    // example, Int("startUs", 0) then Int("endUs", 5) leaves {"startUs": 0, "endUs": 5 until Done
    // closes it.
    Object& Field(const char* name, const std::string& json) {
        const std::string separator = indent_.empty() ? ", " : ",\n" + indent_ + "  ";
        const std::string opening = indent_.empty() ? "{" : "{\n" + indent_ + "  ";
        text_ += (text_.empty() ? opening : separator) + std::string("\"") + name + "\": " + json;
        return *this;
    }
    // For unsigned values only: a negative argument would convert to a huge number, so times and
    // offsets that may lie below zero go through Int.
    Object& Num(const char* name, uint64_t v) { return Field(name, std::to_string(v)); }
    Object& Int(const char* name, int64_t v) { return Field(name, std::to_string(v)); }
    Object& Str(const char* name, const std::string& v) { return Field(name, JsonQuote(v)); }
    // Rounds to three decimals, so 0.98765 is written as 0.988.
    Object& Real(const char* name, double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", v);
        return Field(name, text);
    }
    // An absent value becomes null and the key stays. The test is for presence, so a stored 0 is
    // still written as 0. T must be a number, because the result is not quoted.
    template <typename T>
    Object& Opt(const char* name, const std::optional<T>& v) {
        return Field(name, v ? std::to_string(*v) : "null");
    }
    // Adds the closing brace to a copy and leaves the object unchanged. With no field written
    // there is no opening brace in text_ either, hence the separate "{}".
    std::string Done() const {
        if (text_.empty()) return "{}";
        return text_ + (indent_.empty() ? "}" : "\n" + indent_ + "}");
    }

private:
    std::string indent_;
    std::string text_;
};

// An array with one element per line, indented.
template <typename List, typename Fn>
std::string Array(const List& list, const char* indent, Fn fn) {
    // Without this an empty list would spread its brackets over two lines.
    if (list.empty()) return "[]";
    std::string out = "[";
    bool first = true;
    for (const auto& item : list) {
        // With an indent of six spaces, elements start at column eight and the closing bracket
        // returns to column six, under the key that holds the array.
        out += (first ? "\n" : ",\n") + std::string(indent) + "  " + fn(item);
        first = false;
    }
    return out + "\n" + indent + "]";
}

std::string StreamJson(const rec::StreamInfo& s) {
    Object o;
    o.Num("index", static_cast<uint64_t>(s.index));
    if (s.type == rec::MediaType::kVideo) {
        const rec::VideoStreamInfo& v = s.video;
        o.Str("type", "video").Str("codec", "mpeg4").Num("width", v.width).Num("height", v.height);
        // A numerator of zero or less means no usable rate: null is written and the ratio is not
        // computed.
        if (v.frameRate.num > 0)
            o.Real("frameRate", v.frameRate.ToDouble());
        else
            o.Field("frameRate", "null");
        o.Field("reorders", v.reorders ? "true" : "false");
    } else {
        const rec::AudioStreamInfo& a = s.audio;
        o.Str("type", "audio")
            .Str("codec", rec::AudioCodecName(a.codec))
            .Num("encoding", static_cast<uint64_t>(a.encoding));
        o.Num("sampleRate", a.sampleRate)
            .Num("channels", a.channels)
            .Num("bitsPerSample", a.bitsPerSample);
        // Any decision other than stated or guessed is reported as "given".
        o.Str("decision", a.decision == rec::CodecDecision::kStated    ? "stated"
                          : a.decision == rec::CodecDecision::kGuessed ? "guessed"
                                                                       : "given");
        o.Real("confidence", a.confidence);
    }
    return o.Done();
}

// The total of video frames is the sum of key and other frames, while gaps and segments are
// counted from the lane's own lists, so they match the arrays written beside them.
std::string CountsJson(const Lane& lane) {
    const rec::Stats& st = lane.stats;
    return Object()
        .Num("videoFrames", st.videoKeyFrames + st.videoOtherFrames)
        .Num("videoKeyFrames", st.videoKeyFrames)
        .Num("videoOtherFrames", st.videoOtherFrames)
        .Num("audioFrames", st.audioFrames)
        .Num("audioBytes", st.audioBytes)
        .Num("auxiliaryBlocks", st.auxiliaryBlocks)
        .Num("damagedFrames", st.damagedFrames)
        .Num("damagedBytes", st.damagedBytes)
        .Num("recoveredFrames", st.recoveredFrames)
        .Num("droppedFrames", st.droppedFrames)
        .Num("droppedBytes", st.droppedBytes)
        .Num("lostBlocks", st.lostBlocks)
        .Num("lostFrames", st.lostFrames)
        .Num("lostBytes", st.lostBytes)
        .Num("skippedFrames", st.skippedFrames)
        .Num("gaps", lane.gaps.size())
        .Num("segments", lane.segments.size())
        .Num("bytesRead", st.bytesRead)
        .Num("bytesInFrames", st.bytesInFrames)
        .Num("bytesInNoFrame", st.BytesInNoFrame())
        .Num("leadingZeros", st.leadingZeros)
        .Num("skippedBytes", st.skippedBytes)
        .Done();
}

// The lane's key frames, thumbnails and thumbnail note are not written here; a field added to Lane
// appears in the JSON only once it is added to this function.
std::string LaneJson(const Report& report, const Lane& lane) {
    // Two spaces deeper than the object's own indent, which is where Object puts its keys; change
    // both together or the arrays' closing brackets no longer line up.
    const char* in = "      ";
    Object o("    ");
    // The duration tests only firstUs before reading both ends, so lastUs must be set whenever
    // firstUs is. A lane without packets gets null for its ends and 0 for its duration.
    o.Str("name", lane.name)
        .Num("formatId", static_cast<uint64_t>(lane.format))
        .Str("format", rec::FormatName(lane.format))
        .Str("clock", lane.clock)
        .Opt("originUtcUs", lane.originUtcUs)
        .Int("axisOffsetUs", lane.axisOffsetUs)
        .Num("sizeBytes", lane.sizeBytes)
        .Field("sha256", lane.sha256 ? JsonQuote(*lane.sha256) : "null")
        .Opt("firstUs", lane.firstUs)
        .Opt("lastUs", lane.lastUs)
        .Field("first", lane.firstUs ? JsonQuote(TimeText(report.clock, *lane.firstUs)) : "null")
        .Field("last", lane.lastUs ? JsonQuote(TimeText(report.clock, *lane.lastUs)) : "null")
        .Int("durationUs", lane.firstUs ? *lane.lastUs - *lane.firstUs : 0)
        .Num("recordedUs", lane.recordedUs);
    o.Field("streams", Array(lane.streams, in, StreamJson));
    o.Field("counts", CountsJson(lane));
    // Unlike the optional fields written with Opt, this key is left out altogether when there is
    // no value.
    if (lane.stats.videoInAudioOnlyAt) o.Num("videoInAudioOnlyAt", *lane.stats.videoInAudioOnlyAt);
    o.Field("segments", Array(lane.segments, in, [](const SegmentSpan& g) {
                return Object()
                    .Int("startUs", g.startUs)
                    .Int("endUs", g.endUs)
                    .Opt("offset", g.offset)
                    .Num("videoFrames", g.videoFrames)
                    .Num("audioFrames", g.audioFrames)
                    .Done();
            }));
    // Captures the report because the readable times depend on the clock of the shared axis.
    o.Field("gaps", Array(lane.gaps, in, [&](const Gap& g) {
                return Object()
                    .Int("fromUs", g.fromUs)
                    .Int("toUs", g.toUs)
                    .Int("jumpUs", g.jumpUs)
                    .Opt("offset", g.offset)
                    .Str("from", TimeText(report.clock, g.fromUs))
                    .Str("to", TimeText(report.clock, g.toUs))
                    .Done();
            }));
    o.Field("audio", Array(lane.audio, in, [](const AudioRun& a) {
                return Object().Int("startUs", a.startUs).Int("endUs", a.endUs).Done();
            }));
    o.Field("marks", Array(lane.marks, in, [](const Mark& m) {
                return Object()
                    .Str("type", MarkKey(m.type))
                    .Int("firstUs", m.firstUs)
                    .Int("lastUs", m.lastUs)
                    .Num("events", m.events)
                    .Num("count", m.count)
                    .Num("bytes", m.bytes)
                    .Opt("offset", m.offset)
                    .Done();
            }));
    // The bucket length is not repeated per bucket: it stands once as "bucketUs" under "axis", and
    // coveredUs tells how much of it was recorded.
    o.Field("buckets", Array(lane.buckets, in, [](const Bucket& b) {
                return Object()
                    .Int("startUs", b.startUs)
                    .Int("coveredUs", b.coveredUs)
                    .Num("videoBytes", b.videoBytes)
                    .Num("videoFrames", b.videoFrames)
                    .Num("keyFrames", b.keyFrames)
                    .Num("audioBytes", b.audioBytes)
                    .Num("audioFrames", b.audioFrames)
                    .Opt("offset", b.firstOffset)
                    .Done();
            }));
    return o.Done();
}
}  // namespace

// The outer object is put together by hand, so each piece must bring its own comma and line break.
std::string ReportJson(const Report& report) {
    std::string out = "{\n  \"generator\": " + JsonQuote(report.generator) + ",\n";
    out += "  \"axis\": " +
           Object()
               .Str("clock", AxisClockKey(report.clock))
               .Str("name", AxisName(report.clock))
               .Int("startUs", report.startUs)
               .Int("endUs", report.endUs)
               .Int("bucketUs", report.bucketUs)
               .Str("start", TimeText(report.clock, report.startUs))
               .Str("end", TimeText(report.clock, report.endUs))
               .Done() +
           ",\n";
    out += "  \"notes\": [";
    for (size_t i = 0; i < report.notes.size(); ++i)
        out += (i ? ", " : "") + JsonQuote(report.notes[i]);
    out += "],\n";
    out += "  \"inputs\": [";
    // The four spaces match the indent LaneJson gives its object, so each lane's closing brace
    // lines up with its opening one.
    for (size_t i = 0; i < report.lanes.size(); ++i) {
        out += (i ? ",\n    " : "\n    ") + LaneJson(report, report.lanes[i]);
    }
    // With no lanes the bracket closes at once as "[]"; otherwise it goes on a line of its own.
    // Both forms end the text with a newline.
    out += report.lanes.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace zrsp_tool::report
