// zrspdemux in pull mode (filesrc): the same buffers as in push mode, the
// duration, position and seeking.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gst_run.h"
#include "recording_streams.h"

namespace {

using namespace zrsp_gst_test;
namespace rec = zrsp::recording;

// One buffer reduced to what both modes have to agree on. The bytes themselves are not compared,
// so two buffers of equal length and different content count as equal.
struct Timed {
    GstClockTime pts;
    size_t size;
    bool delta;
    bool operator==(const Timed& o) const {
        return pts == o.pts && size == o.size && delta == o.delta;
    }
};

// The result holds plain values and no pointers, so it stays usable after the buffers have been
// released.
std::vector<Timed> TimesOf(const PadOutput& pad) {
    std::vector<Timed> out;
    for (GstBuffer* b : pad.Buffers())
        out.push_back({GST_BUFFER_PTS(b), gst_buffer_get_size(b), IsDelta(b)});
    return out;
}

Bytes ReadFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and works only in void
    // functions. When the read fails, GLib leaves a null pointer and size 0, so the caller gets an
    // empty Bytes along with the reported failure.
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &contents, &size, nullptr)) << path;
    Bytes bytes(contents, contents + size);
    g_free(contents);
    return bytes;
}

const char* const kSamples[] = {"format1_cif_mulaw.bin", "format3_xvid_s16le.bin",
                                "format4_d1_mulaw.bin", "format5_cif_bf2_mulaw.bin",
                                "format6_cif_mulaw.bin"};

TEST(PullMode, SameBuffersAsPushModeAndTheDuration) {
    for (const char* file : kSamples) {
        SCOPED_TRACE(file);
        PushRun push;
        push.Push(ReadFile(BundledSample(file)), 65536);

        PullRun pull(BundledSample(file));
        ASSERT_TRUE(pull.SetState(GST_STATE_PAUSED)) << pull.messages.ErrorText();
        auto recording = rec::Recording::Open(BundledSample(file));
        recording->Scan();
        gint64 duration = -1;
        ASSERT_TRUE(gst_element_query_duration(pull.pipeline(), GST_FORMAT_TIME, &duration));
        // The layer counts in microseconds and GStreamer in nanoseconds: 2,500,000 us must come
        // back as 2,500,000,000 ns.
        EXPECT_EQ(duration, *recording->durationUs() * 1000);
        GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
        ASSERT_TRUE(gst_element_query(pull.pipeline(), seeking));
        gboolean seekable = FALSE;
        gint64 end = 0;
        // The parse copies the answers into plain variables, so the query can be released before
        // they are checked.
        gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, &end);
        gst_query_unref(seeking);
        EXPECT_TRUE(seekable);
        EXPECT_EQ(end, duration);

        ASSERT_TRUE(pull.PlayToEnd()) << pull.messages.ErrorText();
        gint64 position = -1;
        ASSERT_TRUE(gst_element_query_position(pull.demuxer(), GST_FORMAT_TIME, &position));
        // The position after playing is only bounded: for a recording of 4 s, anything above 2 s
        // and up to 4 s passes.
        EXPECT_GT(position, duration / 2);
        EXPECT_LE(position, duration);
        auto pulled = pull.Output();
        for (const char* pad : {"video_0", "audio_0"}) {
            SCOPED_TRACE(pad);
            EXPECT_FALSE(pulled[pad].Buffers().empty());
            EXPECT_EQ(TimesOf(pulled[pad]), TimesOf(push.pads[pad]));
            EXPECT_EQ(pulled[pad].Events(GST_EVENT_EOS).size(), 1u);
        }
        Unref(pulled);
    }
}

// The first buffer of a pad at or after the last flush-stop, and the segment sent before it.
struct AfterSeek {
    // Both pointers are borrowed from the pad's items: the buffer from its item, the segment from
    // inside its event. They must not be used once the output they came from has been released.
    GstBuffer* first = nullptr;
    const GstSegment* segment = nullptr;
    GstClockTime last = GST_CLOCK_TIME_NONE;  // pts of the last buffer
};

AfterSeek Inspect(const PadOutput& pad) {
    AfterSeek a;
    size_t from = 0;
    // Keeps the index of the last flush-stop. Without one, from stays 0 and the whole output is
    // looked at. With segment, buffer, flush-stop, segment, buffer, the scan starts at index 2 and
    // first becomes the buffer at index 4.
    for (size_t k = 0; k < pad.items.size(); ++k)
        if (pad.items[k].event && GST_EVENT_TYPE(pad.items[k].event) == GST_EVENT_FLUSH_STOP)
            from = k;
    for (size_t k = from; k < pad.items.size(); ++k) {
        const PadItem& item = pad.items[k];
        // Segments behind the first buffer are ignored; of several before it, the last one wins,
        // as it is the one that applies to that buffer.
        if (item.event && GST_EVENT_TYPE(item.event) == GST_EVENT_SEGMENT && !a.first)
            gst_event_parse_segment(item.event, &a.segment);
        if (item.buffer) {
            if (!a.first) a.first = item.buffer;
            a.last = GST_BUFFER_PTS(item.buffer);
        }
    }
    return a;
}

TEST(PullMode, SeeksLandOnTheKeyFrameAtOrBeforeTheTimeAsked) {
    for (const char* file :
         {"format1_cif_mulaw.bin", "format3_xvid_s16le.bin", "format5_cif_bf2_mulaw.bin"}) {
        auto recording = rec::Recording::Open(BundledSample(file));
        recording->Scan();
        for (const double seconds : {0.5, 1.3, 2.9}) {
            for (const bool keyUnit : {true, false}) {
                SCOPED_TRACE(std::string(file) + " to " + std::to_string(seconds) +
                             (keyUnit ? " s, key unit" : " s"));
                const GstClockTime target = static_cast<GstClockTime>(seconds * GST_SECOND);
                // Seek() answers in microseconds, hence the factor: for 0.5 s it is asked for
                // 500,000, while the pipeline is asked for 500,000,000 ns. The layer's answer is
                // the expected key frame for both kinds of seek.
                const GstClockTime key = static_cast<GstClockTime>(
                                             recording->Seek(static_cast<int64_t>(seconds * 1e6))) *
                                         GST_USECOND;
                ASSERT_LE(key, target);

                // A new pipeline for each combination, so that no earlier seek influences the next
                // one.
                PullRun pull(BundledSample(file));
                ASSERT_TRUE(pull.SetState(GST_STATE_PAUSED)) << pull.messages.ErrorText();
                // The flush is needed for the checks too: Inspect() finds the start of the new
                // output by its flush-stop and would otherwise count buffers from before the seek.
                const GstSeekFlags flags = static_cast<GstSeekFlags>(
                    GST_SEEK_FLAG_FLUSH | (keyUnit ? GST_SEEK_FLAG_KEY_UNIT : 0));
                ASSERT_TRUE(pull.Seek(flags, target));
                ASSERT_TRUE(pull.PlayToEnd()) << pull.messages.ErrorText();
                auto out = pull.Output();
                const AfterSeek video = Inspect(out["video_0"]);
                ASSERT_NE(video.first, nullptr);
                EXPECT_FALSE(IsDelta(video.first));
                EXPECT_TRUE(IsDiscont(video.first));
                EXPECT_EQ(GST_BUFFER_PTS(video.first), key);
                ASSERT_NE(video.segment, nullptr);
                // Only a key unit seek moves the segment to the key frame. Asked for 1.3 s with a
                // key frame at 1.0 s, the segment starts at 1.0 s or 1.3 s, but the first buffer
                // is the one at 1.0 s both times, since decoding has to begin there.
                EXPECT_EQ(video.segment->start, keyUnit ? key : target);
                const AfterSeek audio = Inspect(out["audio_0"]);
                ASSERT_NE(audio.first, nullptr);
                EXPECT_TRUE(IsDiscont(audio.first));
                // Audio from the key frame's time on: the first packet may begin
                // a little before it, but not end before it.
                EXPECT_GE(GST_BUFFER_PTS(audio.first) + GST_BUFFER_DURATION(audio.first), key);
                EXPECT_LT(GST_BUFFER_PTS(audio.first), key + GST_SECOND);
                // Releases what video and audio point into, so it has to stay behind the last
                // check on them.
                Unref(out);
            }
        }
    }
}

TEST(PullMode, SegmentSeeksWithoutFlushingFollowEachOther) {
    PullRun pull(BundledSample("format1_cif_mulaw.bin"));
    ASSERT_TRUE(pull.SetState(GST_STATE_PAUSED)) << pull.messages.ErrorText();
    const GstSeekFlags segment = static_cast<GstSeekFlags>(GST_SEEK_FLAG_SEGMENT);
    ASSERT_TRUE(pull.Seek(static_cast<GstSeekFlags>(segment | GST_SEEK_FLAG_FLUSH), 0, GST_SECOND));
    ASSERT_TRUE(pull.PlayToEnd(true)) << pull.messages.ErrorText();
    EXPECT_TRUE(pull.messages.Has(GST_MESSAGE_SEGMENT_DONE));
    auto first = pull.Output();
    const AfterSeek one = Inspect(first["video_0"]);
    ASSERT_NE(one.first, nullptr);
    // The stop time is exclusive: a buffer that begins at exactly 1 s belongs to the next segment.
    EXPECT_LT(one.last, GST_SECOND);
    Unref(first);
    // Leaves only what the second seek produces. Otherwise the segment event of the first seek
    // would be counted below, and its SEGMENT_DONE message would still be there.
    pull.ClearOutput();
    pull.messages.Clear();

    // From the end of the first segment on, without a flush.
    ASSERT_TRUE(pull.Seek(segment, 2 * GST_SECOND, 3 * GST_SECOND));
    ASSERT_TRUE(pull.PlayToEnd(true)) << pull.messages.ErrorText();
    auto second = pull.Output();
    const std::vector<GstBuffer*> video = second["video_0"].Buffers();
    ASSERT_FALSE(video.empty());
    EXPECT_FALSE(IsDelta(video.front()));
    EXPECT_LE(GST_BUFFER_PTS(video.front()), 2 * GST_SECOND);
    // Together with the check above, the first key frame must lie after 1 s and no later than 2 s,
    // so output that began again at the start of the file would fail.
    EXPECT_GT(GST_BUFFER_PTS(video.front()), GST_SECOND);
    EXPECT_LT(GST_BUFFER_PTS(video.back()), 3 * GST_SECOND);
    const std::vector<GstEvent*> segments = second["video_0"].Events(GST_EVENT_SEGMENT);
    ASSERT_EQ(segments.size(), 1u);
    const GstSegment* s = nullptr;
    gst_event_parse_segment(segments[0], &s);
    // Without the key unit flag the segment keeps the times asked for, even where the first buffer
    // begins earlier.
    EXPECT_EQ(s->start, 2 * GST_SECOND);
    EXPECT_EQ(s->stop, 3 * GST_SECOND);
    Unref(second);
}

TEST(PullMode, NotARecordingIsAClearError) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(11);
    Bytes bytes(300000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const std::string path = zrsp_test::TempFile("random.bin", bytes);
    PullRun pull(path);
    // The refusal has to come on the way to PAUSED already. The failed state change carries no
    // reason, so the text is taken from the messages.
    EXPECT_FALSE(pull.SetState(GST_STATE_PAUSED));
    const std::string error = pull.messages.ErrorText();
    EXPECT_NE(error.find("Not a recording"), std::string::npos) << error;
}

}  // namespace
