// Type finding: recordings of every framing are found from their first
// bytes, also from as little as a push-mode type finder sees; elementary
// streams and other media are left to their own type finders.
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gst_run.h"
#include "recording_typefind.h"
#include "stream_builder.h"

namespace {

using namespace zrsp_gst_test;
namespace rec = zrsp::recording;

Bytes ReadFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &contents, &size, nullptr)) << path;
    Bytes bytes(contents, contents + size);
    g_free(contents);
    return bytes;
}

// The caps GStreamer's type finding settles on for these bytes.
std::string FoundType(const Bytes& bytes) {
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps =
        gst_type_find_helper_for_data(nullptr, bytes.data(), bytes.size(), &probability);
    if (!caps) return "";
    const std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    return name;
}

Bytes Head(const Bytes& bytes, size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
}

TEST(RecordingTypeFind, FindsEveryFramingFromItsFirstBytes) {
    const std::pair<const char*, rec::Format> samples[] = {
        {"format1_cif_mulaw.bin", rec::Format::kElementary},
        {"format3_xvid_s16le.bin", rec::Format::kMagic},
        {"format4_d1_mulaw.bin", rec::Format::kStartCode},
        {"format5_cif_bf2_mulaw.bin", rec::Format::kTimedBlocks},
        {"format6_cif_mulaw.bin", rec::Format::kAudioOnly},
    };
    for (const auto& [file, format] : samples) {
        const Bytes bytes = ReadFile(BundledSample(file));
        // 64 KiB as in pull mode, 4 KiB as a type finder in push mode may
        // see at first (fdsrc's blocks).
        for (const size_t size : {size_t{65536}, size_t{4096}}) {
            SCOPED_TRACE(std::string(file) + ", " + std::to_string(size) + " bytes");
            const zrsp_gst::RecordingGuess guess =
                zrsp_gst::GuessRecording(bytes.data(), std::min(size, bytes.size()));
            EXPECT_EQ(guess.format, format);
            EXPECT_GE(guess.probability,
                      size == 65536 ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY);
            EXPECT_EQ(FoundType(Head(bytes, size)), zrsp_gst::kRecordingMediaType);
        }
    }
}

// A format 1 recording made of an elementary stream: 40 ms of audio in
// front of every key frame's video object start code, so that each audio
// block is followed by the key frame's headers.
Bytes WithAudioBeforeKeyFrames(const Bytes& es) {
    Bytes out;
    for (size_t i = 0; i < es.size(); ++i) {
        if (i + 3 < es.size() && es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0)
            zrsp_test::AppendAudio4(&out, 7, 2, zrsp_test::Filler(320, static_cast<uint8_t>(i)));
        out.push_back(es[i]);
    }
    return out;
}

TEST(RecordingTypeFind, FindsFormat1ByItsAudioBlocksWhereverTheyBegin) {
    const Bytes format1 = ReadFile(BundledSample("format1_cif_mulaw.bin"));
    // libxvid's headers lie beyond the splitter's reach: the library hands
    // out every frame without a header group, and each audio block runs on
    // into the headers of the key frame behind it.
    const Bytes xvid = WithAudioBeforeKeyFrames(zrsp_test::LoadSample("xvid_cif_bf2.m4v"));
    // Video alone for the first 390 KB: the first audio block lies beyond
    // what the first 64 KiB show.
    const Bytes late = zrsp_test::Concat({zrsp_test::LoadSample("cif_bitexact.m4v"),
                                          zrsp_test::LoadSample("cif_userdata.m4v"), format1});
    struct Case {
        const char* name;
        const Bytes& bytes;
        size_t window;
        bool found;
    };
    const Case cases[] = {
        {"xvid headers, 64 KiB", xvid, 65536, true},
        {"late audio, 64 KiB", late, 65536, false},
        {"late audio, 1 MiB", late, 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t size = std::min(c.window, c.bytes.size());
        const zrsp_gst::RecordingGuess guess = zrsp_gst::GuessRecording(c.bytes.data(), size);
        EXPECT_EQ(guess.probability, c.found ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_NONE);
        EXPECT_EQ(guess.format, c.found ? rec::Format::kElementary : rec::Format::kNone);
        // Where nothing is found yet, the type finder reads on.
        EXPECT_EQ(zrsp_gst::LooksLikeElementaryVideo(c.bytes.data(), size), !c.found);
    }
    // GStreamer's type finding over the whole of it, as in pull mode.
    EXPECT_EQ(FoundType(late), zrsp_gst::kRecordingMediaType);
    EXPECT_EQ(FoundType(xvid), zrsp_gst::kRecordingMediaType);
}

// A WAV file of quiet 16-bit samples, among which the bytes 00 00 01 F0 and
// 00 00 01 F2 occur as they do in real audio.
Bytes QuietWav() {
    Bytes pcm;
    std::mt19937 random(3);
    for (int k = 0; k < 40000; ++k) {
        const int16_t sample = static_cast<int16_t>(static_cast<int>(random() % 600) - 300);
        pcm.push_back(static_cast<uint8_t>(sample & 0xFF));
        pcm.push_back(static_cast<uint8_t>(sample >> 8));
        if (k % 997 == 0) zrsp_test::AppendCode(&pcm, k % 2 ? 0x1F0 : 0x1F2);
    }
    Bytes wav;
    auto text = [&](const char* t) { zrsp_test::AppendCode(&wav, GST_READ_UINT32_BE(t)); };
    text("RIFF");
    zrsp_test::AppendLe32(&wav, static_cast<uint32_t>(36 + pcm.size()));
    text("WAVE");
    text("fmt ");
    zrsp_test::AppendLe32(&wav, 16);
    zrsp_test::AppendLe16(&wav, 1);
    zrsp_test::AppendLe16(&wav, 1);
    zrsp_test::AppendLe32(&wav, 8000);
    zrsp_test::AppendLe32(&wav, 16000);
    zrsp_test::AppendLe16(&wav, 2);
    zrsp_test::AppendLe16(&wav, 16);
    text("data");
    zrsp_test::AppendLe32(&wav, static_cast<uint32_t>(pcm.size()));
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    return wav;
}

TEST(RecordingTypeFind, LeavesOtherMediaAlone) {
    struct Case {
        std::string name;
        Bytes bytes;
        const char* type;  // what GStreamer's own type finders say, or "" for nothing
    };
    std::vector<Case> cases;
    for (const char* es : {"cif_bitexact.m4v", "cif_userdata.m4v", "cif_bf2_userdata.m4v",
                           "d1_bitexact.m4v", "xvid_cif_bf2.m4v", "d1_2mbit.m4v"})
        cases.push_back({es, zrsp_test::LoadSample(es), "video/mpeg"});
    cases.push_back({"quiet WAV", QuietWav(), "audio/x-wav"});
    std::mt19937 random(5);
    Bytes noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    cases.push_back({"random bytes", noise, nullptr});
    cases.push_back(
        {"raw mu-law audio", zrsp_test::LoadSample("audio_sine440_mulaw.raw"), nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also as far as the type finder reads on in pull mode.
        for (const size_t size : {size_t{4 << 20}, size_t{65536}, size_t{4096}}) {
            const Bytes head = Head(c.bytes, size);
            EXPECT_EQ(zrsp_gst::GuessRecording(head.data(), head.size()).probability,
                      GST_TYPE_FIND_NONE)
                << size;
            const std::string found = FoundType(head);
            EXPECT_NE(found, zrsp_gst::kRecordingMediaType) << size;
            if (c.type) {
                EXPECT_EQ(found, c.type) << size;
            }
        }
    }
}

}  // namespace
