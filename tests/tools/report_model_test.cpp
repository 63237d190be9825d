// The report's model: its buckets against the recording layer's packets,
// the choice of axis and bucket width, the bound on the page's size for a
// long and troubled recording, and how numbers, times and names are written.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "report/report_axis_scale.h"
#include "report/report_builder.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/report_svg.h"
#include "report/report_text.h"
#include "report/report_thumbnails.h"
#include "zrsp/recording.h"

namespace {
namespace rec = zrsp::recording;
using namespace zrsp_tool::report;

// Times in these tests are whole microseconds, so multiplying a count of seconds by this gives a
// time or a width.
constexpr int64_t kSecond = 1000000;

// Rounds towards minus infinity, where plain C++ division rounds towards zero. One is taken off
// only when there is a remainder and the signs differ: -1 over 2 gives 0 - 1 = -1, while -4 over 2
// stays -2. Without it, times just before and just after zero would share a bucket.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Per bucket, straight from the packets: what the report must show.
struct Expected {
    // The sums start at zero because the map creates an entry at a bucket's first packet and adds
    // to it at once.
    uint64_t videoBytes = 0, videoFrames = 0, keyFrames = 0, audioBytes = 0, audioFrames = 0;
};

// The parameter is a sample's file name, which the test joins to ZRSP_SAMPLES_DIR.
class ReportOfSample : public ::testing::TestWithParam<const char*> {};

// Reads the same sample twice, once into a report and once packet by packet, and sorts the packets
// into buckets on its own. The two results must agree bucket by bucket, so a packet that is lost,
// counted twice or put in a neighbouring bucket shows up.
TEST_P(ReportOfSample, BucketsHoldThePacketsOfTheirTime) {
    const std::string path = std::string(ZRSP_SAMPLES_DIR) + "/" + GetParam();
    // Seven does not divide a minute or an hour, so it shows whether bucket starts are multiples
    // of the width counted from zero rather than from some round clock time or the recording's
    // start.
    for (const int64_t bucketSeconds : {1, 2, 7}) {
        SCOPED_TRACE(bucketSeconds);
        auto forReport = rec::Recording::Open(path);
        const RawLane raw = ReadLane(forReport.get(), false);
        BuildOptions options;
        options.bucketSeconds = bucketSeconds;
        const Report report = BuildReport({raw}, options);
        ASSERT_EQ(report.lanes.size(), 1u);
        const Lane& lane = report.lanes[0];

        // A second Open gives the packet loop its own reading position, whatever ReadLane has
        // already consumed from the first.
        auto recording = rec::Recording::Open(path);
        std::map<int64_t, Expected> expected;
        rec::Packet p;
        uint64_t packets = 0;
        while (recording->NextPacket(&p)) {
            ++packets;
            // The wall clock where the recording has one, else its timeline;
            // one recording alone is drawn on its own clock.
            const int64_t at =
                recording->clockSource() == rec::ClockSource::kNone ? p.timeUs : p.utcUs.value();
            // The key is the bucket's start in microseconds. With two-second buckets, a packet at
            // 5,300,000 gives FloorDiv 2, and 2 * 2 * 1,000,000 = 4,000,000.
            Expected& e = expected[FloorDiv(at, bucketSeconds * kSecond) * bucketSeconds * kSecond];
            if (p.type == rec::MediaType::kVideo) {
                e.videoBytes += p.size;
                ++e.videoFrames;
                e.keyFrames += p.key();
            } else {
                // Whatever is not video is counted as audio here, so a further media type would
                // need its own branch.
                e.audioBytes += p.size;
                ++e.audioFrames;
            }
        }
        // Guards against a sample that opens but yields almost nothing, for which the comparisons
        // below would hold trivially.
        ASSERT_GT(packets, 100u);
        // The expected map has entries only where a packet fell, so the lane must leave out empty
        // buckets instead of listing them with zeros.
        ASSERT_EQ(lane.buckets.size(), expected.size());
        for (const Bucket& b : lane.buckets) {
            SCOPED_TRACE(b.startUs);
            // This has to stop the test before the lookup that follows, because operator[] would
            // quietly add an empty entry for an unknown start.
            ASSERT_EQ(expected.count(b.startUs), 1u);
            const Expected& e = expected[b.startUs];
            EXPECT_EQ(b.videoBytes, e.videoBytes);
            EXPECT_EQ(b.videoFrames, e.videoFrames);
            EXPECT_EQ(b.keyFrames, e.keyFrames);
            EXPECT_EQ(b.audioBytes, e.audioBytes);
            EXPECT_EQ(b.audioFrames, e.audioFrames);
            // A bucket exists only because something was recorded in it, so its covered time is
            // above zero, and it can be at most the full bucket width.
            EXPECT_GT(b.coveredUs, 0);
            EXPECT_LE(b.coveredUs, report.bucketUs);
        }
        // The segments are the recording layer's.
        ASSERT_EQ(lane.segments.size(), recording->segments().size());
        for (size_t i = 0; i < lane.segments.size(); ++i) {
            const rec::Segment& g = recording->segments()[i];
            EXPECT_EQ(lane.segments[i].videoFrames, g.videoFrames);
            // On the stream axis a segment starts at its own timeline position. On a wall clock
            // its UTC start is used, and a segment without one is placed by adding the lane's
            // offset to its timeline start.
            EXPECT_EQ(lane.segments[i].startUs,
                      report.clock == AxisClock::kStream
                          ? g.startUs
                          : g.startUtcUs.value_or(lane.axisOffsetUs + g.startUs));
        }
        // The axis may reach beyond the lane at either end but must not cut any of it off.
        EXPECT_LE(report.startUs, *lane.firstUs);
        EXPECT_GE(report.endUs, *lane.lastUs);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ReportOfSample,
                         ::testing::Values("format1_cif_mulaw.bin", "format3_xvid_s16le.bin",
                                           "format4_d1_mulaw.bin", "format5_cif_bf2_mulaw.bin",
                                           "format6_cif_mulaw.bin"));

// Makes a lane with a clock and a time range but no streams, seconds, events or segments; callers
// add those they need.
RawLane RawLaneWith(rec::ClockSource clock, bool dated, int64_t firstUs, int64_t lastUs) {
    RawLane raw;
    raw.name = "lane";
    raw.format = rec::Format::kTimedBlocks;
    raw.clock = clock;
    raw.dated = dated;
    raw.originUtcUs = clock == rec::ClockSource::kNone ? 0 : firstUs;
    // This is what is subtracted to put the lane on stream time. A time code lane running from
    // 3600 s to 3610 s has an offset of 3600 s and so becomes 0 to 10 s; a lane without a clock
    // has offset 0 and stays where it is.
    raw.ownOffsetUs = *raw.originUtcUs;
    raw.firstUs = firstUs;
    raw.lastUs = lastUs;
    return raw;
}

TEST(ReportAxis, WallClockOnlyWhenEveryLaneHasTheSameKind) {
    // Day 19783 after the Unix epoch is 2024-03-01, so t is 08:00 UTC on that day.
    const int64_t day = 86400 * kSecond, t = 19783 * day + 8 * 3600 * kSecond;
    const RawLane recorder = RawLaneWith(rec::ClockSource::kRecorder, true, t, t + 10 * kSecond);
    const RawLane later =
        RawLaneWith(rec::ClockSource::kRecorder, true, t + 3600 * kSecond, t + 3700 * kSecond);
    const RawLane timeCode =
        RawLaneWith(rec::ClockSource::kTimeCode, false, 3600 * kSecond, 3610 * kSecond);
    const RawLane none = RawLaneWith(rec::ClockSource::kNone, false, 0, 20 * kSecond);
    // A mixed set falls back to stream time, where each lane starts at its own zero and the lanes
    // overlap. The range then ends with the longest lane: 10 s and 20 s together give 0 to 20 s.
    // Lanes of the same kind keep their distance, so the later recorder lane stretches the range
    // to 3700 s.
    struct Case {
        std::vector<RawLane> lanes;
        AxisClock clock;
        int64_t startUs, endUs;
    } cases[] = {
        {{recorder, later}, AxisClock::kUtc, t, t + 3700 * kSecond},
        {{timeCode, timeCode}, AxisClock::kTimeOfDay, 3600 * kSecond, 3610 * kSecond},
        {{recorder, none}, AxisClock::kStream, 0, 20 * kSecond},
        {{recorder, timeCode}, AxisClock::kStream, 0, 10 * kSecond},
        {{none}, AxisClock::kStream, 0, 20 * kSecond},
    };
    for (const Case& c : cases) {
        const Report r = BuildReport(c.lanes, {});
        EXPECT_EQ(r.clock, c.clock);
        EXPECT_EQ(r.startUs, c.startUs);
        EXPECT_EQ(r.endUs, c.endUs);
        // Lane times must be moved by the same rule as the axis: less each lane's own offset on
        // stream time, untouched on a wall clock.
        for (size_t i = 0; i < c.lanes.size(); ++i)
            EXPECT_EQ(
                *r.lanes[i].firstUs,
                *c.lanes[i].firstUs - (c.clock == AxisClock::kStream ? c.lanes[i].ownOffsetUs : 0));
    }
}

TEST(ReportAxis, BucketWidthKeepsBucketsFew) {
    // The pairs sit on the edges where the width changes. A span of 720 s fits 720 one-second
    // buckets, while 721 s needs width 2; 3600 s at width 5 is again 720 buckets, and one second
    // more moves to width 10. A span of zero still gets width 1, which the division below depends
    // on.
    const struct {
        int64_t spanSeconds, bucketSeconds;
    } cases[] = {{0, 1},
                 {3, 1},
                 {720, 1},
                 {721, 2},
                 {3600, 5},
                 {3601, 10},
                 {86400, 120},
                 {30 * 86400, 3600},
                 {800 * 86400, 172800}};
    for (const auto& c : cases) {
        EXPECT_EQ(BucketSecondsFor(c.spanSeconds * kSecond), c.bucketSeconds) << c.spanSeconds;
        EXPECT_LE(c.spanSeconds / c.bucketSeconds, kMaxBuckets);
    }
}

// Long pauses in which no lane has anything are cut out of the axis; the
// rest stays linear and in order.
TEST(ReportAxisScale, CutsOutOnlyLongPausesOfEveryLane) {
    // Takes segments as pairs of seconds. They must be in time order and at least one must be
    // given, because the lane's range is read from the first and the last.
    auto lane = [](std::vector<std::pair<int64_t, int64_t>> segments) {
        zrsp_tool::report::Lane l;
        for (const auto& [from, to] : segments)
            l.segments.push_back(SegmentSpan{from * kSecond, to * kSecond, {}, 1, 0});
        l.firstUs = l.segments.front().startUs;
        l.lastUs = l.segments.back().endUs;
        return l;
    };
    // Breaks are the pauses common to all lanes. In the two-lane case the second lane records from
    // 1000 s to 1100 s, so the first lane's single pause becomes two breaks, one on each side of
    // it.
    struct Case {
        const char* what;
        std::vector<zrsp_tool::report::Lane> lanes;
        std::vector<std::pair<int64_t, int64_t>> breaks;  // seconds
    } cases[] = {
        {"no pause", {lane({{0, 100}})}, {}},
        {"an hour's pause", {lane({{0, 10}, {3610, 3620}})}, {{10, 3610}}},
        {"a short pause stays", {lane({{0, 40}, {60, 100}})}, {}},
        {"another lane records in the pause",
         {lane({{0, 10}, {3610, 3620}}), lane({{1000, 1100}})},
         {{10, 1000}, {1100, 3610}}},
        {"pauses too small together", {lane({{0, 1000}, {1100, 2000}, {2100, 3000}})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.lanes = c.lanes;
        // The start comes from the first lane alone, so a case must list its earliest lane first;
        // the end is the latest of all lanes.
        r.startUs = r.lanes.front().segments.front().startUs;
        for (const auto& l : r.lanes) r.endUs = std::max(r.endUs, *l.lastUs);
        // The drawing area starts at x = 100 and is 1000 wide, which is why the axis must end at
        // 1100 below.
        const AxisScale scale(r, 100, 1000);
        std::vector<std::pair<int64_t, int64_t>> breaks;
        for (const AxisPiece& p : scale.pieces())
            if (p.isBreak) {
                breaks.emplace_back(p.fromUs / kSecond, p.toUs / kSecond);
                // A break takes the same width on the page however long the pause is.
                EXPECT_DOUBLE_EQ(p.x1 - p.x0, AxisScale::kBreakWidth);
            }
        EXPECT_EQ(breaks, c.breaks);
        EXPECT_EQ(scale.broken(), !c.breaks.empty());
        EXPECT_DOUBLE_EQ(scale.X(r.startUs), 100);
        EXPECT_NEAR(scale.X(r.endUs), 1100, 1e-6);
        // In order, and linear with one scale outside the breaks.
        double last = -1;
        // Checked at every second, also inside the breaks: a time in a cut-out pause must still
        // map to a position right of the one before, so the mapping never stands still or goes
        // back.
        for (int64_t t = r.startUs; t <= r.endUs; t += kSecond) {
            EXPECT_GT(scale.X(t), last);
            last = scale.X(t);
        }
        const AxisPiece& first = scale.pieces().front();
        // The first piece sets the scale for the rest, which works because each case starts with
        // recorded time and not with a break. With no pause, 100 s over 1000 units is 0.00001
        // units per microsecond, so the tolerance of 1e-9 is a ten-thousandth of that.
        const double perUs = (first.x1 - first.x0) / static_cast<double>(first.toUs - first.fromUs);
        for (const AxisPiece& p : scale.pieces())
            if (!p.isBreak) {
                EXPECT_NEAR((p.x1 - p.x0) / static_cast<double>(p.toUs - p.fromUs), perUs, 1e-9);
            }
    }
}

// An hour with every second full of frames and of every kind of trouble,
// and a pause every minute: the page stays well under a megabyte.
TEST(ReportSize, AnHourOfTroubleMakesASmallPage) {
    const int64_t start = 1709281800 * kSecond;
    RawLane raw = RawLaneWith(rec::ClockSource::kRecorder, true, start, start + 3600 * kSecond);
    raw.streams.resize(2);
    raw.streams[0].type = rec::MediaType::kVideo;
    raw.streams[0].video.frameRate = {25, 1};
    raw.streams[1].type = rec::MediaType::kAudio;
    for (int64_t s = 0; s < 3600; ++s) {
        RawLane::Second& second = raw.seconds[start / kSecond + s];
        second.videoFrames = 25;
        // The byte count runs from 100,000 to 196,000 and repeats every 97 seconds, so
        // neighbouring buckets differ and the page cannot shrink through equal values.
        second.videoBytes = 100000 + static_cast<uint64_t>(s % 97) * 1000;
        second.keyFrames = 1;
        second.audioFrames = 25;
        second.audioBytes = 8000;
        second.firstOffset = static_cast<uint64_t>(s) * 108000;
        // Events are keyed by second and type, so every type gets its own slot in every second.
        for (const MarkType type : kMarkTypes) {
            RawLane::EventSlot& slot = raw.events[{start / kSecond + s, type}];
            slot.events = slot.count = 3;
            slot.firstUs = start + s * kSecond;
            slot.lastUs = slot.firstUs + kSecond / 2;
            slot.offset = second.firstOffset;
        }
    }
    for (int64_t m = 0; m < 60; ++m) {
        rec::Segment g;
        g.index = static_cast<int>(m);
        // Each minute after the first begins two seconds late: segment 1 runs from 62 s to 120 s.
        // That makes 59 gaps for 60 segments. The per-second counts above are filled through the
        // gaps as well, so the totals below cover all 3600 seconds.
        g.startUs = m * 60 * kSecond + (m > 0 ? 2 * kSecond : 0);
        g.endUs = (m + 1) * 60 * kSecond;
        g.startUtcUs = start + g.startUs;
        g.endUtcUs = start + g.endUs;
        g.gapBeforeUs = m > 0 ? 2 * kSecond : 0;
        raw.segments.push_back(g);
    }
    const Report report = BuildReport({raw}, {});
    const Lane& lane = report.lanes[0];
    EXPECT_EQ(report.bucketUs, 5 * kSecond);
    EXPECT_EQ(lane.buckets.size(), 720u);
    // The damaged type alone fills 3600 slots, yet the whole lane may have only 720 marks, so
    // neighbouring events have to be merged.
    EXPECT_EQ(lane.marks.size(), 120u * 6);
    EXPECT_EQ(lane.gaps.size(), 59u);
    // Merging must not lose anything: the buckets still add up to 90,000 video frames, and the
    // damage marks to 10,800 events.
    uint64_t frames = 0, damaged = 0;
    for (const Bucket& b : lane.buckets) frames += b.videoFrames;
    for (const Mark& m : lane.marks) damaged += m.type == MarkType::kDamaged ? m.count : 0;
    EXPECT_EQ(frames, 3600u * 25);
    EXPECT_EQ(damaged, 3600u * 3);
    const std::string page = ReportHtml(report), json = ReportJson(report);
    EXPECT_LT(page.size(), 1000000u);
    EXPECT_LT(json.size(), 1000000u);
    std::cout << "an hour: page " << page.size() << " bytes, data " << json.size() << " bytes\n";
}

// A lane recorded over `seconds` with a key frame in each second, pauses
// after the seconds in `pausesAfter` (each `pause` seconds long, the
// recording resumes on the wall clock after it) and damage at `damageAt`.
RawLane KeyFrameLane(int64_t seconds, std::vector<int64_t> pausesAfter, int64_t pause,
                     std::vector<int64_t> damageAt) {
    const int64_t start = 1709281800 * kSecond;
    // Seconds of pause so far. They are added to wall clock times only, so the two clocks drift
    // apart by one pause at each gap.
    int64_t resumed = 0;
    RawLane raw = RawLaneWith(rec::ClockSource::kRecorder, true, start, start);
    raw.streams.resize(1);
    raw.streams[0].type = rec::MediaType::kVideo;
    int64_t segmentStart = 0;
    for (int64_t s = 0; s < seconds; ++s) {
        // With a 3600 s pause after second 299, second 300 has its wall clock time at start + 3900
        // s while its timeline time remains 300 s.
        const int64_t own = start + (s + resumed) * kSecond;
        RawLane::Second& second = raw.seconds[own / kSecond];
        second.videoFrames = second.keyFrames = 1;
        second.videoBytes = 1000;
        second.firstOffset = second.keyOffset = static_cast<uint64_t>(s) * 1000;
        second.keyTimeUs = s * kSecond;  // gaps closed: the timeline runs on
        // The key frame lies a quarter of a second into its second, so its exact time can be told
        // from the start of that second.
        second.keyOwnUs = own + kSecond / 4;
        raw.lastUs = own + kSecond;
        const bool pausing =
            std::find(pausesAfter.begin(), pausesAfter.end(), s) != pausesAfter.end();
        // A segment is closed at a pause and also at the last second, so the final stretch is not
        // left out.
        if (pausing || s + 1 == seconds) {
            rec::Segment g;
            g.index = static_cast<int>(raw.segments.size());
            g.startUs = segmentStart * kSecond;
            g.endUs = (s + 1) * kSecond;
            // This needs the pause total that applied during the segment, so the pause that
            // follows may be added only after the segment is stored. Added earlier, it would shift
            // the segment's start by a pause that had not happened yet.
            g.startUtcUs = start + (segmentStart + resumed) * kSecond;
            g.endUtcUs = own + kSecond;
            g.gapBeforeUs = raw.segments.empty() ? 0 : pause * kSecond;
            g.startOffset = static_cast<uint64_t>(segmentStart) * 1000;
            raw.segments.push_back(g);
            segmentStart = s + 1;
        }
        if (pausing) resumed += pause;
    }
    // Damage is given in wall clock seconds from the start, without pauses added. It matches the
    // timeline second only in a lane with no pause before it.
    for (const int64_t d : damageAt) {
        RawLane::EventSlot& slot = raw.events[{start / kSecond + d, MarkType::kDamaged}];
        slot.events = slot.count = 1;
        slot.firstUs = slot.lastUs = start + d * kSecond + kSecond / 2;
    }
    return raw;
}

// Pictures: one at each segment's start, one before each gap, one at the
// damage, where there is room; the rest of the axis spread with them; no
// two overlapping; only key frames read with the lane.
TEST(ReportThumbnails, EveryPlaceWorthALookGetsAPictureWhereThereIsRoom) {
    // The wanted pictures are those that must be present; the plan may hold others that fill the
    // rest of the axis. Seconds 299 and 300 are neighbours on the timeline though an hour apart on
    // the clock.
    struct Case {
        const char* what;
        RawLane raw;
        std::vector<std::pair<ThumbnailReason, int64_t>> wanted;  // reason, second on the timeline
    } cases[] = {
        {"one segment", KeyFrameLane(600, {}, 0, {}), {{ThumbnailReason::kSegmentStart, 0}}},
        {"an hour's pause",
         KeyFrameLane(600, {299}, 3600, {}),
         {{ThumbnailReason::kSegmentStart, 0},
          {ThumbnailReason::kBeforeGap, 299},
          {ThumbnailReason::kSegmentStart, 300}}},
        {"damage",
         KeyFrameLane(600, {}, 0, {450}),
         {{ThumbnailReason::kSegmentStart, 0}, {ThumbnailReason::kDamage, 450}}},
        {"a day with a pause every minute",
         KeyFrameLane(86400, {}, 0, {}),
         {{ThumbnailReason::kSegmentStart, 0}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report = BuildReport({c.raw}, {});
        report.thumbnailWidth = 160;
        PlanThumbnails(report);
        const Lane& lane = report.lanes[0];
        // Built apart from the plan, so that distances between pictures are measured in page
        // units, with breaks taken into account.
        const AxisScale scale(report, kTimelineLeft, kTimelinePlot);
        std::map<int64_t, int64_t> keyAt;  // timeline -> axis
        for (const KeyFrameAt& k : lane.keyFrames) keyAt[k.timeUs] = k.atUs;
        ASSERT_FALSE(lane.thumbnails.empty());
        // At most one picture per slot, and by the next check at least two thirds of the slots in
        // whole numbers: ten slots would need 20 / 3 = 6 pictures.
        EXPECT_LE(lane.thumbnails.size(), static_cast<size_t>(kTimelinePlot / kThumbSlot));
        // The spread leaves no slot empty that a picture would fit in.
        EXPECT_GE(lane.thumbnails.size(), static_cast<size_t>(kTimelinePlot / kThumbSlot) * 2 / 3);
        for (size_t i = 0; i < lane.thumbnails.size(); ++i) {
            const Thumbnail& t = lane.thumbnails[i];
            // A picture must point at a key frame the lane holds. The check stops the test before
            // the lookup below could insert a missing time.
            ASSERT_EQ(keyAt.count(t.timeUs), 1u) << "not a key frame: " << t.timeUs;
            EXPECT_EQ(keyAt[t.timeUs], t.atUs);
            if (i > 0) {
                EXPECT_GT(t.atUs, lane.thumbnails[i - 1].atUs);
                // Neighbours must be a box width plus two units apart, so the boxes leave a small
                // space between them.
                EXPECT_GE(scale.X(t.atUs) - scale.X(lane.thumbnails[i - 1].atUs),
                          kThumbBoxWidth + 2);
            }
        }
        for (const auto& want : c.wanted) {
            // Named copies: clang's C++17 cannot capture structured bindings.
            const ThumbnailReason reason = want.first;
            const int64_t second = want.second;
            const bool found = std::any_of(
                lane.thumbnails.begin(), lane.thumbnails.end(), [&](const Thumbnail& t) {
                    return t.reason == reason && t.timeUs == second * kSecond;
                });
            EXPECT_TRUE(found) << ThumbnailReasonKey(reason) << " at " << second << " s";
        }
    }
}

// The pictures' sizes on the page: each JPEG once, as a data URI in the
// lane's <image>; its larger view reuses it; the policy lets in data URIs
// only where the page has pictures. Sizes for an hour and a day, with
// JPEGs of 8 KB (a 160-pixel picture of a busy scene), go into docs/zrsp.md.
TEST(ReportThumbnails, PicturesAreOnThePageOnceAndTheirSizeIsBounded) {
    // The number of pictures is bound by the axis and not by the recording's length, so the same
    // page limit holds for an hour and for a day.
    for (const int64_t hours : {1, 24}) {
        SCOPED_TRACE(hours);
        Report report = BuildReport({KeyFrameLane(hours * 3600, {}, 0, {})}, {});
        // The page before any pictures are planned is the baseline for measuring what they add.
        const std::string without = ReportHtml(report);
        EXPECT_EQ(without.find("img-src"), std::string::npos);
        report.thumbnailWidth = 160;
        PlanThumbnails(report);
        Lane& lane = report.lanes[0];
        for (size_t k = 0; k < lane.thumbnails.size(); ++k) {
            Thumbnail& t = lane.thumbnails[k];
            // One picture is left without a JPEG to bring out the placeholder. Its index 1 appears
            // in the page as pic-1-2, since lanes and pictures are numbered from one there.
            t.decoded = k != 1;  // the second does not decode
            if (t.decoded) t.jpeg.assign(8000, static_cast<uint8_t>(k));
        }
        const std::string page = ReportHtml(report);
        EXPECT_NE(page.find("default-src 'none'; style-src 'unsafe-inline'; img-src data:\""),
                  std::string::npos);
        auto count = [&](const std::string& what) {
            size_t n = 0;
            for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
                ++n;
            return n;
        };
        // Everything but that one placeholder, so the lane needs at least two pictures for the
        // counts to hold.
        const size_t decoded = lane.thumbnails.size() - 1;

        EXPECT_EQ(count("href=\"data:image/jpeg;base64,"), decoded);
        EXPECT_EQ(count("<use href=\"#img-pic-1-"), decoded);
        EXPECT_EQ(count("class=\"thumb-missing\""), 1u);
        EXPECT_EQ(page.find("id=\"pic-1-2\""), std::string::npos)
            << "no larger view of a placeholder";
        // For each decoded picture three parts must share one id: the small image, the enlarged
        // view, and a link that leads to it.
        for (size_t k = 0; k < lane.thumbnails.size(); ++k) {
            if (k == 1) continue;
            const std::string id = ThumbnailId(0, k);
            EXPECT_NE(page.find("<image id=\"img-" + id + "\""), std::string::npos) << id;
            EXPECT_NE(page.find("<div class=\"enlarged\" id=\"" + id + "\""), std::string::npos)
                << id;
            EXPECT_NE(page.find("href=\"#" + id + "\""), std::string::npos) << id;
        }
        const size_t pictures = page.size() - without.size();
        // Base64 turns three bytes into four characters, so 8000 bytes allow 10,666 characters
        // plus 1600 for markup, 12,266 per picture. A second copy of the data would break this
        // limit.
        EXPECT_LT(pictures, decoded * (8000 * 4 / 3 + 1600));
        EXPECT_LT(page.size(), 400000u);
        std::cout << hours << " h: page " << page.size() << " bytes with " << lane.thumbnails.size()
                  << " pictures of 8000 bytes, " << without.size() << " without\n";
    }
}

TEST(ReportText, Base64IsThatOfRfc4648) {
    // One leftover byte is padded with two equals signs and two bytes with one. The last case
    // passes its length because it contains a zero byte; its bits split into 63, 63, 56 and 0,
    // which are "//4A", and it fails if bytes are treated as signed.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64(std::vector<uint8_t>(bytes.begin(), bytes.end())), text) << text;
}

TEST(ReportText, NumbersTimesAndNamesAreWrittenWithUnits) {
    // Fractions of a second are cut, not rounded: 999,999 microseconds show as .999, and a whole
    // second shows none. The dates cover a leap day in 2000, the end of February in 1900 and 2100,
    // which have none, times before 1970, and seconds beyond 32 bits.
    const struct {
        std::string got, want;
    } cases[] = {
        {Grouped(0), "0"},
        {Grouped(1234567), "1,234,567"},
        {SizeText(276400), "276,400 bytes (270 KiB)"},
        {SizeText(1), "1 byte"},
        {SizeText(5u << 20), "5,242,880 bytes (5.0 MiB)"},
        {BitRateText(812345), "812 kbit/s"},
        {BitRateText(1250000), "1.25 Mbit/s"},
        {BitRateText(12), "12 bit/s"},
        {FrameRateText(25), "25 frames/s"},
        {FrameRateText(29.97), "30.0 frames/s"},
        {FrameRateText(7.5), "7.50 frames/s"},
        {DurationText(3040000), "3.04 s"},
        {DurationText(245 * kSecond), "4 min 05 s"},
        {DurationText(3603 * kSecond), "1 h 00 min 03 s"},
        {DurationText(-2 * kSecond), "-2.00 s"},
        {TimeText(AxisClock::kUtc, 1709281800 * kSecond + 40000), "2024-03-01 08:30:00.040 UTC"},
        {TimeText(AxisClock::kUtc, -kSecond), "1969-12-31 23:59:59 UTC"},
        {TimeText(AxisClock::kUtc, 951782400 * kSecond + 999999), "2000-02-29 00:00:00.999 UTC"},
        {TimeText(AxisClock::kUtc, 4107542400 * kSecond), "2100-03-01 00:00:00 UTC"},
        {TimeText(AxisClock::kUtc, -2203977600 * kSecond), "1900-02-28 00:00:00 UTC"},
        {TimeText(AxisClock::kUtc, (INT64_C(2147483647) + 86400) * kSecond),
         "2038-01-20 03:14:07 UTC"},
        {TimeText(AxisClock::kTimeOfDay, (8 * 3600 + 5) * kSecond),
         "08:00:05 UTC (time code, no date)"},
        {TimeText(AxisClock::kStream, 3 * kSecond + 40000), "0:00:03.040 stream time"},
        {TimeText(AxisClock::kStream, -80000), "-0:00:00.080 stream time"},
        {TickText(AxisClock::kUtc, 1709281800 * kSecond, 600 * kSecond), "08:30"},
        {TickText(AxisClock::kUtc, 1709251200 * kSecond, 3 * 3600 * kSecond), "03-01 00:00"},
        {TickText(AxisClock::kStream, 65 * kSecond, 5 * kSecond), "1:05"},
        {HtmlEscape("<b>a&b\"c'd</b>"), "&lt;b&gt;a&amp;b&quot;c&#39;d&lt;/b&gt;"},
        {HtmlEscape("tab\tnew\nline"), "tab\tnew\xEF\xBF\xBDline"},
        {ValidUtf8("ok \xC3\xA9 \xFF \xC0\xAF \xED\xA0\x80 \xF0\x9F\x8E\xA5"),
         "ok \xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
         "\xF0\x9F\x8E\xA5"},
        {JsonQuote("a\"b\\c\x01</script>"), "\"a\\\"b\\\\c\\u0001\\u003c/script>\""},
    };
    // In the escaping cases a tab is kept but a newline becomes the replacement character. Invalid
    // UTF-8 is replaced byte by byte, so a three-byte surrogate gives three of them. JSON text
    // writes "<" as an escape, so a closing script tag inside a name cannot end the script element
    // around it.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
