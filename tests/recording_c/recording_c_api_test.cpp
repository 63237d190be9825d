// The C interface gives what the C++ layer gives: the same streams,
// segments and packets, field by field, for a recording of every format and
// with the options a host can set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "zrsp/recording.h"
#include "zrsp_recording.h"

namespace rec = zrsp::recording;

namespace {

// A sample file's name under ZRSP_SAMPLES_DIR and the format number the C interface must report
// for it.
struct Sample {
    const char* file;
    int32_t format;
};
// The order matters: the tests below take entry 0 as the elementary recording, the one without a
// clock of its own.
const Sample kSamples[] = {
    {"format1_cif_mulaw.bin", ZRSP_REC_FORMAT_ELEMENTARY},
    {"format3_xvid_s16le.bin", ZRSP_REC_FORMAT_MAGIC},
    {"format4_d1_mulaw.bin", ZRSP_REC_FORMAT_START_CODE},
    {"format5_cif_bf2_mulaw.bin", ZRSP_REC_FORMAT_TIMED_BLOCKS},
    {"format6_cif_mulaw.bin", ZRSP_REC_FORMAT_AUDIO_ONLY},
};

std::string SamplePath(const char* file) { return std::string(ZRSP_SAMPLES_DIR) + "/" + file; }

// Closes the handle when the scope ends, also when an ASSERT returns early. An open that fails can
// still set h, since the error message is read from it, so that handle has to be closed as well.
// Pass &x.h to the open call and don't copy a Handle, because both copies would close the same
// recording.
struct Handle {
    ZrspRecording* h = nullptr;
    ~Handle() { zrsp_recording_close(h); }
};

// Compares one stream's description field by field. The video and audio fields are checked in
// separate branches, so nothing is asked here of the fields that belong to the other media type.
void ExpectSameStream(const rec::StreamInfo& s, const ZrspRecordingStream& c) {
    EXPECT_EQ(c.index, s.index);
    // The cast compares the bare numbers, so MediaType and the C constants must keep the same
    // values.
    EXPECT_EQ(c.media_type, static_cast<int32_t>(s.type));
    EXPECT_EQ(c.time_base_num, s.timeBase.num);
    EXPECT_EQ(c.time_base_den, s.timeBase.den);
    // An offset the layer doesn't know comes through C as -1, because 0 is a real place in the
    // file.
    EXPECT_EQ(c.first_offset, s.firstOffset ? static_cast<int64_t>(*s.firstOffset) : -1);
    EXPECT_EQ(c.last_offset, s.lastOffset ? static_cast<int64_t>(*s.lastOffset) : -1);
    if (s.type == rec::MediaType::kVideo) {
        EXPECT_STREQ(zrsp_recording_codec_name(c.codec), "mpeg4");
        EXPECT_EQ(c.width, static_cast<int32_t>(s.video.width));
        EXPECT_EQ(c.height, static_cast<int32_t>(s.video.height));
        EXPECT_EQ(c.frame_rate_num, s.video.frameRate.num);
        EXPECT_EQ(c.frame_rate_den, s.video.frameRate.den);
        EXPECT_EQ(c.reorders != 0, s.video.reorders);
        // The vectors compare the length as well as the bytes.
        EXPECT_EQ(std::vector<uint8_t>(c.codec_data, c.codec_data + c.codec_data_size),
                  s.video.codecData);
    } else {
        EXPECT_STREQ(zrsp_recording_codec_name(c.codec), rec::AudioCodecName(s.audio.codec));
        // Codec and decision are compared by their names, so the numbers behind the two enums need
        // not agree.
        EXPECT_STREQ(zrsp_recording_decision_name(c.codec_decision),
                     rec::CodecDecisionName(s.audio.decision));
        EXPECT_DOUBLE_EQ(c.confidence, s.audio.confidence);
        EXPECT_EQ(c.sample_rate, static_cast<int32_t>(s.audio.sampleRate));
        EXPECT_EQ(c.channels, static_cast<int32_t>(s.audio.channels));
        EXPECT_EQ(c.bits_per_sample, static_cast<int32_t>(s.audio.bitsPerSample));
        EXPECT_EQ(c.encoding, s.audio.encoding);
    }
}

// Compares one packet with its C counterpart. Both are views whose bytes are read here, so it has
// to be called before either reader moves on to its next packet.
void ExpectSamePacket(const rec::Packet& p, const ZrspRecordingPacket& c) {
    EXPECT_EQ(c.stream, p.stream);
    EXPECT_EQ(c.media_type, static_cast<int32_t>(p.type));
    EXPECT_EQ(c.pts, p.pts);
    EXPECT_EQ(c.dts, p.dts);
    EXPECT_EQ(c.duration, p.duration);
    EXPECT_EQ(c.time_us, p.timeUs);
    EXPECT_EQ(c.has_utc != 0, p.utcUs.has_value());
    // The value is compared only when there is one; nothing is asked of utc_us while has_utc is 0.
    if (p.utcUs) {
        EXPECT_EQ(c.utc_us, *p.utcUs);
    }
    EXPECT_EQ(c.offset, p.offset ? static_cast<int64_t>(*p.offset) : -1);
    EXPECT_EQ(c.flags, p.flags);
    EXPECT_EQ(c.segment, p.segment);
    EXPECT_EQ(c.samples, p.samples);
    // This has to stop the function: the next check reads c.size bytes from one side and p.size
    // from the other.
    ASSERT_EQ(c.size, p.size);
    EXPECT_EQ(std::vector<uint8_t>(c.data, c.data + c.size),
              std::vector<uint8_t>(p.data, p.data + p.size));
}

// Reads `path` both ways with the same options and compares everything.
void Compare(const std::string& path, const ZrspRecordingOptions* options,
             const rec::RecordingOptions& same, int32_t format) {
    // Both readers are scanned before anything is compared, as the duration, the segments and the
    // counts are expected to be complete.
    auto layer = rec::Recording::Open(path, same);
    layer->Scan();
    Handle c;
    // On failure the text comes from the handle, which an open that fails sets too.
    ASSERT_EQ(zrsp_recording_open_path(path.c_str(), options, &c.h), ZRSP_REC_OK)
        << zrsp_recording_last_error(c.h);
    ASSERT_EQ(zrsp_recording_scan(c.h), ZRSP_REC_OK) << zrsp_recording_last_error(c.h);

    ZrspRecordingInfo info;
    ASSERT_EQ(zrsp_recording_info(c.h, &info), ZRSP_REC_OK);
    EXPECT_EQ(info.format, format);
    EXPECT_STREQ(zrsp_recording_clock_name(info.clock_source),
                 rec::ClockSourceName(layer->clockSource()));
    // After a scan the duration must be known, so 1 is demanded outright.
    EXPECT_EQ(info.has_duration, 1);
    EXPECT_EQ(info.duration_us, *layer->durationUs());
    EXPECT_EQ(info.has_origin_utc != 0, layer->originUtcUs().has_value());
    EXPECT_EQ(info.video_key_frames, layer->stats().videoKeyFrames);
    EXPECT_EQ(info.audio_frames, layer->stats().audioFrames);
    EXPECT_EQ(info.lost_blocks, layer->stats().lostBlocks);

    // The loop indexes the layer's streams with the C side's count, so the counts must agree
    // before it runs. The same holds for the segments below.
    ASSERT_EQ(info.stream_count, static_cast<int32_t>(layer->streams().size()));
    for (int32_t i = 0; i < info.stream_count; ++i) {
        ZrspRecordingStream s;
        ASSERT_EQ(zrsp_recording_stream(c.h, i, &s), ZRSP_REC_OK);
        ExpectSameStream(layer->streams()[static_cast<size_t>(i)], s);
    }
    ASSERT_EQ(info.segment_count, static_cast<int32_t>(layer->segments().size()));
    for (int32_t i = 0; i < info.segment_count; ++i) {
        const rec::Segment& g = layer->segments()[static_cast<size_t>(i)];
        ZrspRecordingSegment s;
        ASSERT_EQ(zrsp_recording_segment(c.h, i, &s), ZRSP_REC_OK);
        EXPECT_EQ(s.index, g.index);
        EXPECT_EQ(s.start_us, g.startUs);
        EXPECT_EQ(s.end_us, g.endUs);
        EXPECT_EQ(s.video_frames, g.videoFrames);
        EXPECT_EQ(s.audio_frames, g.audioFrames);
        EXPECT_EQ(s.gap_before_us, g.gapBeforeUs);
        EXPECT_EQ(s.has_utc != 0, g.startUtcUs.has_value());
        // Gap i - 1 lies between segments i - 1 and i, so three segments have gaps 0 and 1. Its
        // bounds are the end of the one segment and the start of the next, while jump_us is held
        // against the layer's own gapBeforeUs and not against the difference of the bounds.
        if (i > 0) {
            ZrspRecordingGap gap;
            ASSERT_EQ(zrsp_recording_gap(c.h, i - 1, &gap), ZRSP_REC_OK);
            EXPECT_EQ(gap.after, i - 1);
            EXPECT_EQ(gap.start_us, layer->segments()[static_cast<size_t>(i - 1)].endUs);
            EXPECT_EQ(gap.end_us, g.startUs);
            EXPECT_EQ(gap.jump_us, g.gapBeforeUs);
        }
    }

    rec::Packet p;
    ZrspRecordingPacket cp;
    size_t n = 0;
    // The two readers go in step, one packet each per turn. The C call gives 1 for a packet and 0
    // at the end; anything else is an error, shown with the packet's number.
    while (layer->NextPacket(&p)) {
        ASSERT_EQ(zrsp_recording_next_packet(c.h, &cp), 1)
            << "packet " << n << ": " << zrsp_recording_last_error(c.h);
        SCOPED_TRACE("packet " + std::to_string(n));
        ExpectSamePacket(p, cp);
        ++n;
    }
    // Without this, two readers that both gave nothing would pass.
    EXPECT_GT(n, 0u);
    // The C side must end at the same packet, and end cleanly with 0.
    EXPECT_EQ(zrsp_recording_next_packet(c.h, &cp), 0);
}

// Null options in C must mean the same as default RecordingOptions in C++.
TEST(RecordingCInterface, GivesWhatTheLayerGivesForEveryFormat) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        Compare(SamplePath(sample.file), nullptr, {}, sample.format);
    }
}

TEST(RecordingCInterface, NamesEveryFormatByItsKeyAndNothingElse) {
    // The last three rows are numbers that belong to no format: one small, one negative and the
    // largest int32_t. They too must give the string "unknown", so a caller can print the result
    // for whatever number it holds.
    const std::pair<int32_t, const char*> cases[] = {
        {ZRSP_REC_FORMAT_ELEMENTARY, "elementary"},
        {ZRSP_REC_FORMAT_MAGIC, "magic"},
        {ZRSP_REC_FORMAT_START_CODE, "start-code"},
        {ZRSP_REC_FORMAT_TIMED_BLOCKS, "timed-blocks"},
        {ZRSP_REC_FORMAT_AUDIO_ONLY, "start-code-audio"},
        {ZRSP_REC_FORMAT_NONE, "unknown"},
        {2, "unknown"},
        {-1, "unknown"},
        {0x7FFFFFFF, "unknown"},
    };
    for (const auto& [format, key] : cases)
        EXPECT_STREQ(zrsp_recording_format_name(format), key) << format;
}

TEST(RecordingCInterface, TellsTheGapsOfARecordingStartedTwice) {
    // One recording behind another: the clock jumps back where the second
    // begins, and the layer starts a segment there.
    std::ifstream in(SamplePath("format5_cif_bf2_mulaw.bin"), std::ios::binary);
    // The braces keep this from being read as a function declaration, and still pick the
    // constructor that takes two iterators, since an iterator is no char.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    const std::string path = testing::TempDir() + "recording_twice.bin";
    {
        // The inner scope closes the stream, so that all bytes are in the file before it is opened
        // for reading.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto layer = rec::Recording::Open(path);
    layer->Scan();
    // With a single segment, Compare would never reach its gap checks and the test would show
    // nothing.
    ASSERT_GE(layer->segments().size(), 2u);
    Compare(path, nullptr, {}, ZRSP_REC_FORMAT_TIMED_BLOCKS);
    std::remove(path.c_str());
}

TEST(RecordingCInterface, PassesTheOptionsOn) {
    // Zeroed first, so that a field not set below has a defined value. struct_size must then be
    // filled in, as an open with any other size is refused.
    ZrspRecordingOptions options{};
    options.struct_size = sizeof options;
    options.has_start_utc = 1;
    options.start_utc_us = 1709281800000000;  // 2024-03-01T08:30:00Z
    options.close_gaps = 1;
    options.gap_threshold_us = 500000;
    options.eight_bit_codec = ZRSP_REC_CODEC_PCM_ALAW;
    options.skip = 0;
    // The same choices in the layer's own terms. An option added above needs its counterpart here,
    // or Compare sets two different configurations against each other.
    rec::RecordingOptions same;
    same.demux.startUtcUs = options.start_utc_us;
    same.demux.gaps = rec::GapPolicy::kClose;
    same.demux.gapThresholdUs = options.gap_threshold_us;
    same.demux.eightBitCodec = rec::AudioCodec::kPcmAlaw;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        Compare(SamplePath(sample.file), &options, same, sample.format);
    }
    // The format 1 sample has no clock of its own: the start time given is its clock.
    Handle c;
    ASSERT_EQ(zrsp_recording_open_path(SamplePath(kSamples[0].file).c_str(), &options, &c.h),
              ZRSP_REC_OK);
    ZrspRecordingPacket p;
    ASSERT_EQ(zrsp_recording_next_packet(c.h, &p), 1);
    EXPECT_EQ(p.has_utc, 1);
    // The packet's time counts from the start given: at 40000 us its UTC would be start_utc_us +
    // 40000.
    EXPECT_EQ(p.utc_us, options.start_utc_us + p.time_us);
    ZrspRecordingInfo info;
    ASSERT_EQ(zrsp_recording_info(c.h, &info), ZRSP_REC_OK);
    EXPECT_EQ(info.clock_source, ZRSP_REC_CLOCK_CALLER);
}

TEST(RecordingCInterface, RefusesOptionsItDoesNotKnow) {
    // Each case spoils one field of an otherwise valid record. The lambdas capture nothing, so
    // they convert to plain function pointers, and message is a piece of the text the error must
    // contain.
    struct Case {
        const char* name;
        void (*spoil)(ZrspRecordingOptions*);
        const char* message;
    };
    const Case cases[] = {
        {"larger record", [](ZrspRecordingOptions* o) { o->struct_size += 8; }, "bytes"},
        {"no size", [](ZrspRecordingOptions* o) { o->struct_size = 0; }, "bytes"},
        {"16-bit codec for 8-bit samples",
         [](ZrspRecordingOptions* o) { o->eight_bit_codec = ZRSP_REC_CODEC_PCM_S16LE; }, "codec"},
        {"negative threshold", [](ZrspRecordingOptions* o) { o->gap_threshold_us = -1; },
         "threshold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's damage does not carry over to the next.
        ZrspRecordingOptions options{};
        options.struct_size = sizeof options;
        c.spoil(&options);
        Handle h;
        EXPECT_EQ(zrsp_recording_open_path(SamplePath(kSamples[0].file).c_str(), &options, &h.h),
                  ZRSP_REC_ERROR_USAGE);
        // A refused open must still give a handle, since the message is read from it on the next
        // line.
        ASSERT_NE(h.h, nullptr);
        EXPECT_NE(std::string(zrsp_recording_last_error(h.h)).find(c.message), std::string::npos)
            << zrsp_recording_last_error(h.h);
    }
}

TEST(RecordingCInterface, SkipStartsFurtherIn) {
    // Skipping the first video frame's bytes leaves the packets of the rest.
    const std::string path = SamplePath("format4_d1_mulaw.bin");
    Handle whole;
    ASSERT_EQ(zrsp_recording_open_path(path.c_str(), nullptr, &whole.h), ZRSP_REC_OK);
    ZrspRecordingPacket first, next;
    ASSERT_EQ(zrsp_recording_next_packet(whole.h, &first), 1);
    // Goes on to the next packet that is both video and a key frame. The first packet was read
    // before the loop, so it cannot be the one found, and a recording that ends too early fails
    // the ASSERT.
    do {
        ASSERT_EQ(zrsp_recording_next_packet(whole.h, &next), 1);
    } while (!(next.flags & ZRSP_REC_PACKET_KEY) || next.media_type != ZRSP_REC_MEDIA_VIDEO);
    ZrspRecordingOptions options{};
    options.struct_size = sizeof options;
    options.skip = static_cast<uint64_t>(next.offset);
    Handle skipped;
    ASSERT_EQ(zrsp_recording_open_path(path.c_str(), &options, &skipped.h), ZRSP_REC_OK);
    ZrspRecordingPacket p;
    ASSERT_EQ(zrsp_recording_next_packet(skipped.h, &p), 1) << zrsp_recording_last_error(skipped.h);
    // Offsets still count from the start of the file, not from the place where the skip ended.
    EXPECT_EQ(p.offset, next.offset);
    // Read through, the key frame begins with the headers that ended the
    // frame before it; from its own offset on it begins with its own.
    ASSERT_LE(p.size, next.size);
    // The check above keeps this unsigned difference from wrapping. If next has 5000 bytes and p
    // 4970, moved is 30 and next's last 4970 bytes must equal p. The reader in whole is not moved
    // on before this, as next.data is still needed.
    const size_t moved = next.size - p.size;
    EXPECT_EQ(std::memcmp(next.data + moved, p.data, p.size), 0);
    if (moved > 0) {
        // Compared by length because the prefix begins with zero bytes, where a string comparison
        // would stop.
        EXPECT_EQ(std::memcmp(next.data, "\0\0\1", 3), 0);
    }
}

}  // namespace
