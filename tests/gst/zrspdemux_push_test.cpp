// zrspdemux in push mode, through GstHarness: what each pad gets, compared
// with what the recording layer hands out for the same bytes.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "gst_run.h"
#include "recording_streams.h"
#include "zrsp/mpeg4_headers.h"

namespace {

using namespace zrsp_gst_test;
namespace rec = zrsp::recording;
using zrsp_test::Collected;
using zrsp_test::DemuxWhole;
using zrsp_test::OfType;

Bytes ReadFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &contents, &size, nullptr)) << path;
    Bytes bytes(contents, contents + size);
    g_free(contents);
    return bytes;
}

// A field that is absent or not an integer leaves the -1, which equals no width, rate or channel
// count, so the caller's comparison fails and shows it.
int IntField(GstCaps* caps, const char* field) {
    int value = -1;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), field, &value);
    return value;
}

// Any codec other than the two companded ones counts as raw audio. For 16-bit samples
// ExpectPadMatches() checks the sample format as well, because the media type alone does not tell
// it.
const char* AudioMediaType(rec::AudioCodec codec) {
    switch (codec) {
    case rec::AudioCodec::kPcmMulaw: return "audio/x-mulaw";
    case rec::AudioCodec::kPcmAlaw: return "audio/x-alaw";
    default: return "audio/x-raw";
    }
}

// Checks one pad's caps and buffers against the layer's stream and packets.
void ExpectPadMatches(const PadOutput& pad, const rec::StreamInfo& stream,
                      const std::vector<rec::Packet>& packets) {
    GstCaps* caps = pad.LastCaps();
    // An ASSERT in here leaves only this helper. The calling test runs on, so it cannot rely on
    // the buffer count having matched.
    ASSERT_NE(caps, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (stream.type == rec::MediaType::kVideo) {
        EXPECT_STREQ(gst_structure_get_name(s), "video/mpeg");
        EXPECT_EQ(IntField(caps, "mpegversion"), 4);
        // Starts as TRUE so that the check needs the field to be present and false; a missing
        // field cannot pass.
        gboolean system = TRUE;
        EXPECT_TRUE(gst_structure_get_boolean(s, "systemstream", &system) && !system);
        EXPECT_EQ(IntField(caps, "width"), static_cast<int>(stream.video.width));
        EXPECT_EQ(IntField(caps, "height"), static_cast<int>(stream.video.height));
        int num = 0, den = 0;
        ASSERT_TRUE(gst_structure_get_fraction(s, "framerate", &num, &den));
        // Compares the value of the fraction and not its terms, so 50/2 and 25/1 are the same
        // rate.
        EXPECT_DOUBLE_EQ(static_cast<double>(num) / den, stream.video.frameRate.ToDouble());
        const GValue* data = gst_structure_get_value(s, "codec_data");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(BytesOf(gst_value_get_buffer(data)), stream.video.codecData);
    } else {
        EXPECT_STREQ(gst_structure_get_name(s), AudioMediaType(stream.audio.codec));
        EXPECT_EQ(IntField(caps, "rate"), static_cast<int>(stream.audio.sampleRate));
        EXPECT_EQ(IntField(caps, "channels"), static_cast<int>(stream.audio.channels));
        if (stream.audio.codec == rec::AudioCodec::kPcmS16le) {
            EXPECT_STREQ(gst_structure_get_string(s, "format"), "S16LE");
        }
    }

    const std::vector<GstBuffer*> buffers = pad.Buffers();
    // The loop indexes both lists with the same k, so a difference in count has to stop here.
    ASSERT_EQ(buffers.size(), packets.size());
    for (size_t k = 0; k < buffers.size(); ++k) {
        SCOPED_TRACE("buffer " + std::to_string(k));
        GstBuffer* b = buffers[k];
        const rec::Packet& p = packets[k];
        ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(b));
        // Compared in microseconds with a tolerance of one, which absorbs rounding between the two
        // units: a pts of 40,000,000 ns accepts a packet time from 39,999 to 40,001 us.
        EXPECT_NEAR(static_cast<double>(GST_BUFFER_PTS(b)) / GST_USECOND,
                    static_cast<double>(p.timeUs), 1.0);
        // Packet durations are in ticks of the stream's time base: one tick of 1/25 s makes 40,000
        // us.
        const double durationUs =
            static_cast<double>(p.duration) * stream.timeBase.ToDouble() * 1e6;
        EXPECT_NEAR(static_cast<double>(GST_BUFFER_DURATION(b)) / GST_USECOND, durationUs, 1.0);
        // Audio buffers must never carry the delta flag, whatever key() says of their packets.
        EXPECT_EQ(IsDelta(b), stream.type == rec::MediaType::kVideo && !p.key());
        if (k == 0) {
            EXPECT_TRUE(IsDiscont(b));
        }
        // A packet without a wall clock time expects GST_CLOCK_TIME_NONE, so a buffer with an
        // invented timestamp fails as well.
        const GstClockTime utc =
            p.utcUs ? static_cast<GstClockTime>(*p.utcUs) * GST_USECOND : GST_CLOCK_TIME_NONE;
        EXPECT_EQ(UnixTimestamp(b), utc);
    }
}

// The format number only goes into the name of the test case; the checks take the format from the
// data.
struct SampleCase {
    const char* file;
    int format;
};

class PushEverySample : public ::testing::TestWithParam<std::tuple<SampleCase, size_t>> {};

TEST_P(PushEverySample, PadsCapsAndBuffersAreTheLayers) {
    const auto [sample, chunk] = GetParam();
    const Bytes bytes = ReadFile(BundledSample(sample.file));
    // The expectation comes from the recording layer run over the same bytes. In its result,
    // data[i] holds the bytes of packets[i].
    const Collected layer = DemuxWhole(bytes);
    ASSERT_FALSE(layer.packets.empty());

    PushRun run;
    EXPECT_EQ(run.Push(bytes, chunk), GST_FLOW_OK);
    EXPECT_FALSE(run.messages.Has(GST_MESSAGE_ERROR)) << run.messages.ErrorText();

    std::vector<std::string> expected;
    for (const rec::StreamInfo& s : layer.streams) {
        const std::string name = s.type == rec::MediaType::kVideo ? "video_0" : "audio_0";
        // Several streams of one type share one pad, so each name is expected once. Both lists are
        // sorted before the comparison, which leaves the order of the pads' appearance open.
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            expected.push_back(name);
    }
    std::vector<std::string> got = run.padOrder;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    for (const rec::MediaType type : {rec::MediaType::kVideo, rec::MediaType::kAudio}) {
        const std::string name = type == rec::MediaType::kVideo ? "video_0" : "audio_0";
        SCOPED_TRACE(name);
        const std::vector<rec::Packet> packets = OfType(layer, type);
        if (packets.empty()) continue;
        const PadOutput& pad = run.pads[name];
        // The stream of the first packet stands for the whole pad: its caps are expected, and its
        // time base converts the duration of every packet.
        ExpectPadMatches(pad, layer.streams.at(static_cast<size_t>(packets.front().stream)),
                         packets);
        // The buffers are the packets, byte for byte: video buffers end with
        // their picture, as the layer's packets do (headers behind it, those
        // of the next key frame, begin the next packet).
        const std::vector<GstBuffer*> buffers = pad.Buffers();
        // i walks the packets of both types while k counts this pad's buffers and moves on only at
        // a packet of its type. With video, audio, video, the video buffers 0 and 1 are compared
        // with data[0] and data[2].
        size_t k = 0;
        for (size_t i = 0; i < layer.packets.size() && k < buffers.size(); ++i) {
            if (layer.packets[i].type != type) continue;
            const Bytes bytes = BytesOf(buffers[k]);
            EXPECT_EQ(bytes, layer.data[i]) << "buffer " << k;
            // The result is the offset at which trailing headers begin, so the buffer's own size
            // means that there are none.
            const size_t headers = zrsp::recording::TrailingHeadersAt(bytes.data(), bytes.size());
            EXPECT_EQ(headers, bytes.size())
                << "buffer " << k << " ends with the next frame's headers";
            ++k;
        }
        // Catches buffers left over after the layer's packets have run out; the loop above would
        // end without noticing them.
        EXPECT_EQ(k, buffers.size());
        // stream-start, caps and segment before the first buffer; EOS at the end.
        ASSERT_GE(pad.items.size(), 4u);
        // An item holds a buffer or an event, so the pointer is checked before its type is read.
        ASSERT_NE(pad.items[0].event, nullptr);
        EXPECT_EQ(GST_EVENT_TYPE(pad.items[0].event), GST_EVENT_STREAM_START);
        const std::vector<GstEvent*> segments = pad.Events(GST_EVENT_SEGMENT);
        ASSERT_EQ(segments.size(), 1u);
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segments[0], &segment);
        EXPECT_EQ(segment->format, GST_FORMAT_TIME);
        EXPECT_EQ(segment->start, 0u);
        EXPECT_EQ(pad.Events(GST_EVENT_EOS).size(), 1u);
    }
}

// Five samples times three chunk sizes make 15 cases. 997 shares no factor with the other two
// sizes, so its cuts fall at other places in the data.
INSTANTIATE_TEST_SUITE_P(
    Samples, PushEverySample,
    ::testing::Combine(::testing::Values(SampleCase{"format1_cif_mulaw.bin", 1},
                                         SampleCase{"format3_xvid_s16le.bin", 3},
                                         SampleCase{"format4_d1_mulaw.bin", 4},
                                         SampleCase{"format5_cif_bf2_mulaw.bin", 5},
                                         SampleCase{"format6_cif_mulaw.bin", 6}),
                       ::testing::Values(size_t{4096}, size_t{65536}, size_t{997})),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and must be unique, which rules
        // out the file name with its dot. The first case becomes format1_chunk4096.
        return "format" + std::to_string(std::get<0>(info.param).format) + "_chunk" +
               std::to_string(std::get<1>(info.param));
    });

// The global tag list of a pad's tag events, or null.
const GstTagList* GlobalTags(const PadOutput& pad) {
    // The first list of global scope wins. It still belongs to its event, so callers must not free
    // it nor use it after the pad's events are gone.
    for (GstEvent* e : pad.Events(GST_EVENT_TAG)) {
        GstTagList* tags = nullptr;
        gst_event_parse_tag(e, &tags);
        if (gst_tag_list_get_scope(tags) == GST_TAG_SCOPE_GLOBAL) return tags;
    }
    return nullptr;
}

std::string DateTimeTag(const GstTagList* tags) {
    GstDateTime* time = nullptr;
    // A null list and a list without a date both give an empty string. Callers can therefore pass
    // the result of GlobalTags() unchecked, and compare with "" where no date is expected.
    if (!tags || !gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &time)) return "";
    gchar* text = gst_date_time_to_iso8601_string(time);
    std::string out = text;
    g_free(text);
    gst_date_time_unref(time);
    return out;
}

TEST(PushMode, TagsTellTheFramingAndTheStartDate) {
    {
        SCOPED_TRACE("format 5: the recorder's clock");
        PushRun run;
        run.Push(ReadFile(BundledSample("format5_cif_bf2_mulaw.bin")), 65536);
        for (const char* name : {"video_0", "audio_0"}) {
            const GstTagList* tags = GlobalTags(run.pads[name]);
            ASSERT_NE(tags, nullptr) << name;
            EXPECT_EQ(DateTimeTag(tags), "2024-03-01T08:30:00Z") << name;
            // gst_tag_list_get_string() hands out a copy, which has to be freed here.
            gchar* container = nullptr;
            ASSERT_TRUE(gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &container));
            EXPECT_NE(std::string(container).find("timestamped"), std::string::npos) << container;
            g_free(container);
        }
        // The stream tags name the codecs.
        bool videoCodec = false;
        // Looks through every tag event, because the codec may stand in a list of stream scope,
        // which GlobalTags() passes over. Where a list has no codec, the pointer stays null and
        // g_free() accepts that.
        for (GstEvent* e : run.pads["video_0"].Events(GST_EVENT_TAG)) {
            GstTagList* tags = nullptr;
            gst_event_parse_tag(e, &tags);
            gchar* codec = nullptr;
            if (gst_tag_list_get_string(tags, GST_TAG_VIDEO_CODEC, &codec)) videoCodec = true;
            g_free(codec);
        }
        EXPECT_TRUE(videoCodec);
    }
    {
        SCOPED_TRACE("format 4: no clock, no date");
        PushRun run;
        run.Push(ReadFile(BundledSample("format4_d1_mulaw.bin")), 65536);
        EXPECT_EQ(DateTimeTag(GlobalTags(run.pads["video_0"])), "");
        // Without a recorder's clock a buffer must not carry a wall clock time either.
        EXPECT_EQ(UnixTimestamp(run.pads["video_0"].Buffers().at(0)), GST_CLOCK_TIME_NONE);
    }
    {
        SCOPED_TRACE("format 4 with start-time");
        PushRun run(
            [](GstElement* e) { g_object_set(e, "start-time", "2024-05-06T07:08:09Z", nullptr); });
        run.Push(ReadFile(BundledSample("format4_d1_mulaw.bin")), 65536);
        EXPECT_EQ(DateTimeTag(GlobalTags(run.pads["video_0"])), "2024-05-06T07:08:09Z");
        // The expected start is built from its parts with GLib and not by parsing the string
        // again, so it does not depend on how the property's text is read.
        GDateTime* given = g_date_time_new_utc(2024, 5, 6, 7, 8, 9);
        const GstClockTime start =
            static_cast<GstClockTime>(g_date_time_to_unix(given)) * GST_SECOND;
        g_date_time_unref(given);
        // Buffer times count from zero at the start of the recording, so the wall clock is the
        // given start plus the pts: a buffer at 2 s is stamped 07:08:11.
        for (GstBuffer* b : run.pads["video_0"].Buffers())
            EXPECT_EQ(UnixTimestamp(b), start + GST_BUFFER_PTS(b));
    }
}

// The recorder's clock counts unsigned seconds: a recording across
// 2038-01-19T03:14:07 is dated from its first block and runs on without a
// gap or a discontinuity; one late in 2106 is dated too.
TEST(PushMode, TheRecordersClockRunsOnPast2038) {
    struct Case {
        int64_t startUtc;
        const char* date;
    };
    // The first start lies one second before the largest signed 32-bit value, so the recording
    // runs across it. The second lies 15 seconds before the largest unsigned one, which is why the
    // audio has to be kept short below.
    for (const Case c :
         {Case{0x7FFFFFFE, "2038-01-19T03:14:06Z"}, Case{0xFFFFFFF0, "2106-02-07T06:28:00Z"}}) {
        SCOPED_TRACE(c.date);
        zrsp_test::PackSpec plan;
        plan.format = 5;
        zrsp_test::Part part;
        part.es = zrsp_test::LoadSample("cif_bitexact.m4v");
        part.audio = zrsp_test::LoadSample("audio_sine440_mulaw.raw");
        part.audio.resize(part.audio.size() /
                          3);  // as long as the video: the clock stays below 2106's end
        part.startUtc = c.startUtc;
        plan.parts.push_back(std::move(part));
        PushRun run;
        run.Push(zrsp_test::Pack(plan).bytes, 65536);
        EXPECT_FALSE(run.messages.Has(GST_MESSAGE_ERROR)) << run.messages.ErrorText();
        // Widened to 64 bits before the multiplication: the larger start is about 4.29e18 ns,
        // which an unsigned 64-bit value still holds.
        const GstClockTime start = static_cast<GstClockTime>(c.startUtc) * GST_SECOND;
        for (const char* name : {"video_0", "audio_0"}) {
            SCOPED_TRACE(name);
            const PadOutput& pad = run.pads[name];
            EXPECT_EQ(DateTimeTag(GlobalTags(pad)), c.date);
            const std::vector<GstBuffer*> buffers = pad.Buffers();
            ASSERT_GT(buffers.size(), 50u);
            for (size_t k = 0; k < buffers.size(); ++k) {
                // This sum shows a clock that wraps or is read as signed, since the timestamp
                // would then fall behind the start while the pts goes on.
                EXPECT_EQ(UnixTimestamp(buffers[k]), start + GST_BUFFER_PTS(buffers[k])) << k;
                // The first buffer of a pad is DISCONT in any case, so only those after it are
                // checked.
                if (k > 0) {
                    EXPECT_FALSE(IsDiscont(buffers[k])) << k;
                }
            }
            EXPECT_TRUE(pad.Events(GST_EVENT_GAP).empty());
        }
    }
}

// Two recordings of format 5 one after the other, an hour apart.
Bytes RecordingWithAPause() {
    zrsp_test::PackSpec plan;
    plan.format = 5;
    for (int k = 0; k < 2; ++k) {
        zrsp_test::Part part;
        part.es = zrsp_test::LoadSample("cif_bitexact.m4v");
        part.audio = zrsp_test::LoadSample("audio_sine440_mulaw.raw");
        // The starts are 3600 s apart, so the pause itself is an hour less the length of the first
        // part. Both parts have the same content, and only their clock tells them apart.
        part.startUtc = 1709281800 + k * 3600;
        plan.parts.push_back(std::move(part));
    }
    return zrsp_test::Pack(plan).bytes;
}

TEST(PushMode, PausesBecomeGapEventsAndDiscontinuities) {
    const Bytes bytes = RecordingWithAPause();
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close-gaps" : "gaps kept");
        // The lambda's bool passes through a variable argument list, where it is promoted to int,
        // the size in which a gboolean property is read.
        PushRun run([&](GstElement* e) { g_object_set(e, "close-gaps", close, nullptr); });
        run.Push(bytes, 65536);
        EXPECT_FALSE(run.messages.Has(GST_MESSAGE_ERROR)) << run.messages.ErrorText();
        // Per pad: the first buffer after the wall clock jumps by the hour,
        // and where the recording before the pause ends on the timeline.
        std::map<std::string, size_t> jump;
        GstClockTime endBefore = 0;
        for (const char* name : {"video_0", "audio_0"}) {
            const std::vector<GstBuffer*> buffers = run.pads[name].Buffers();
            ASSERT_GT(buffers.size(), 10u) << name;
            for (size_t k = 1; k < buffers.size(); ++k)
                if (UnixTimestamp(buffers[k]) > UnixTimestamp(buffers[k - 1]) + 1800 * GST_SECOND)
                    jump[name] = k;
            ASSERT_GT(jump[name], 0u) << name;
            GstBuffer* last = buffers[jump[name] - 1];
            // The two streams need not end together, so the later end counts. It needs both pads,
            // which is why the checks follow in a loop of their own.
            endBefore = std::max(endBefore, GST_BUFFER_PTS(last) + GST_BUFFER_DURATION(last));
        }
        for (const char* name : {"video_0", "audio_0"}) {
            SCOPED_TRACE(name);
            const PadOutput& pad = run.pads[name];
            const std::vector<GstBuffer*> buffers = pad.Buffers();
            const size_t after = jump[name];
            EXPECT_TRUE(IsDiscont(buffers[after]));
            for (size_t k = 1; k < buffers.size(); ++k) {
                if (k == after) continue;
                EXPECT_FALSE(IsDiscont(buffers[k])) << k;
            }
            const GstClockTime before =
                GST_BUFFER_PTS(buffers[after - 1]) + GST_BUFFER_DURATION(buffers[after - 1]);
            const GstClockTime next = GST_BUFFER_PTS(buffers[after]);
            // A gap event fills this pad's hole; with the pause closed the
            // hole is only up to where the other stream ended.
            if (close) {
                EXPECT_LT(next, endBefore + GST_SECOND);
            } else {
                // The second part starts 3600 s after the first on the timeline, so this holds as
                // long as the first part is shorter than 100 s: with one of 4 s the distance is
                // 3596 s.
                EXPECT_GT(next, endBefore + 3500 * GST_SECOND);
            }
            GstClockTime covered = 0;
            for (GstEvent* gap : pad.Events(GST_EVENT_GAP)) {
                GstClockTime at = 0, duration = 0;
                gst_event_parse_gap(gap, &at, &duration);
                // The millisecond of tolerance is added on the left and never subtracted on the
                // right, because clock times are unsigned and would wrap below zero.
                EXPECT_GE(at + GST_MSECOND, before);
                EXPECT_LE(at + duration, next + GST_MSECOND);
                covered += duration;
            }
            // A hole of up to 200 ms needs no gap event. A longer one must be covered except for
            // 100 ms: 500 ms need at least 400 ms of gaps. The condition also keeps the unsigned
            // difference below from wrapping when next lies before the end.
            if (next > before + 200 * GST_MSECOND) {
                EXPECT_GE(covered + 100 * GST_MSECOND, next - before);
            }
        }
    }
}

Bytes RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(PushMode, NotARecordingIsAClearError) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Three ways to find no format: bytes without structure, no input at all, and input that stays
    // uniform. In none of them may a pad appear before the error.
    const Case cases[] = {
        {"random bytes", RandomBytes(200000, 7)},
        {"nothing", {}},
        {"zeros", Bytes(100000, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run;
        run.Push(c.bytes, 4096);
        EXPECT_TRUE(run.padOrder.empty());
        const std::string error = run.messages.ErrorText();
        EXPECT_NE(error.find("Not a recording"), std::string::npos) << error;
    }
}

TEST(PushMode, TruncatedAndDamagedRecordingsEndCleanly) {
    for (const char* file :
         {"format1_cif_mulaw.bin", "format3_xvid_s16le.bin", "format4_d1_mulaw.bin",
          "format5_cif_bf2_mulaw.bin", "format6_cif_mulaw.bin"}) {
        SCOPED_TRACE(file);
        const Bytes whole = ReadFile(BundledSample(file));
        // The cuts fall within the first chunk, in the second one, in the middle of the recording
        // and just before its end, where only the last bytes are lacking.
        for (const size_t cut : {size_t{100}, size_t{5000}, whole.size() / 2, whole.size() - 7}) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            PushRun run;
            run.Push(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), 4096);
            // Either an error says why, or every pad ends.
            if (!run.messages.Has(GST_MESSAGE_ERROR)) {
                // Neither an error nor a pad would mean that the input vanished silently.
                EXPECT_FALSE(run.padOrder.empty());
                for (const std::string& name : run.padOrder)
                    EXPECT_EQ(run.pads[name].Events(GST_EVENT_EOS).size(), 1u);
            }
        }
        // Bytes overwritten in the middle: the frames there are lost or
        // damaged, the rest plays, and what follows a loss is DISCONT.
        Bytes damaged = whole;
        // The damage starts at two fifths of the file, and the 20,000 bytes behind that point have
        // to exist, so a sample needs about 33 kB or more.
        const size_t from = whole.size() * 2 / 5;
        // Every second byte is replaced, so of two neighbouring bytes in the range one is 0x5A.
        // The two zeros that open a start code cannot survive there.
        for (size_t k = from; k < from + 20000; k += 2) damaged[k] = 0x5A;
        // The layer gets the damaged bytes in chunks of 4096 as the element does, so both work
        // from the same input in the same portions.
        const Collected layer = zrsp_test::Demux(damaged, [](size_t) { return size_t{4096}; });
        PushRun run;
        run.Push(damaged, 4096);
        EXPECT_FALSE(run.messages.Has(GST_MESSAGE_ERROR)) << run.messages.ErrorText();
        size_t disconts = 0;
        for (const rec::MediaType type : {rec::MediaType::kVideo, rec::MediaType::kAudio}) {
            const std::vector<GstBuffer*> buffers =
                run.pads[type == rec::MediaType::kVideo ? "video_0" : "audio_0"].Buffers();
            EXPECT_EQ(buffers.size(), OfType(layer, type).size());
            // Starts at 1 because the first buffer is DISCONT without any loss; each later one
            // that is flagged adds one.
            for (size_t k = 1; k < buffers.size(); ++k) disconts += IsDiscont(buffers[k]);
        }
        const rec::Stats& lost = layer.stats;
        const uint64_t losses =
            lost.damagedFrames + lost.droppedFrames + lost.lostFrames + lost.lostBlocks;
        // One discontinuity on either pad is enough, however many losses the layer counts. If it
        // counts none, nothing is required.
        EXPECT_GE(disconts, losses > 0 ? 1u : 0u) << losses << " frames lost";
    }
}

}  // namespace
