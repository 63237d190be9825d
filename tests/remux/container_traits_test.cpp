// Each row of the container table against the file its container gets:
// the recordings are remuxed in memory and read back with libavformat, so
// a row that says one thing while the muxer does another fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "container_traits.h"
#include "zrsp/remux.h"

namespace zrsp::remux {
namespace {

namespace rec = zrsp::recording;

std::vector<uint8_t> ReadSample(const std::string& name) {
    std::ifstream in(std::string(ZRSP_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class MemorySource : public rec::ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        const size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    bool CanSeek() const override { return true; }
    void Seek(uint64_t offset) override { at_ = std::min<size_t>(offset, bytes_.size()); }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }
    const std::string& Name() const override { return name_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    std::string name_ = "memory";
};

// Bytes in memory, seekable (a file) or not (a pipe).
class BufferSink : public OutputSink {
public:
    explicit BufferSink(bool seekable) : seekable_(seekable) {}
    void Write(const uint8_t* data, size_t size) override {
        if (at_ + size > bytes.size()) bytes.resize(at_ + size);
        std::memcpy(bytes.data() + at_, data, size);
        at_ += size;
    }
    bool CanSeek() const override { return seekable_; }
    void Seek(uint64_t offset) override { at_ = offset; }
    std::vector<uint8_t> bytes;

private:
    bool seekable_;
    size_t at_ = 0;
};

struct ReadPacket {
    double pts, duration;  // seconds
    double dts = 0;
    bool key = false;
};

struct ReadStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    std::map<std::string, std::string> tags;
    std::vector<ReadPacket> packets;
};

struct ReadBack {
    std::string demuxer;
    std::vector<ReadStream> streams;
    const ReadStream* Of(AVMediaType type) const {
        for (const ReadStream& s : streams)
            if (s.type == type) return &s;
        return nullptr;
    }
};

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    static int Read(void* opaque, uint8_t* buffer, int size) {
        auto* r = static_cast<Reader*>(opaque);
        const size_t n = std::min<size_t>(static_cast<size_t>(size), r->bytes->size() - r->at);
        if (n == 0) return AVERROR_EOF;
        std::memcpy(buffer, r->bytes->data() + r->at, n);
        r->at += n;
        return static_cast<int>(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* r = static_cast<Reader*>(opaque);
        if (whence & AVSEEK_SIZE) return static_cast<int64_t>(r->bytes->size());
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: offset += static_cast<int64_t>(r->at); break;
        case SEEK_END: offset += static_cast<int64_t>(r->bytes->size()); break;
        default: return -1;
        }
        if (offset < 0 || static_cast<size_t>(offset) > r->bytes->size()) return -1;
        r->at = static_cast<size_t>(offset);
        return offset;
    }
};

// The file as libavformat's demuxers read it.
ReadBack Demux(const std::vector<uint8_t>& bytes) {
    ReadBack out;
    Reader reader{&bytes};
    const int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    AVIOContext* io =
        avio_alloc_context(buffer, kBuffer, 0, &reader, &Reader::Read, nullptr, &Reader::Seek);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0) {
        avformat_find_stream_info(format, nullptr);
        out.demuxer = format->iformat->name;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* st = format->streams[i];
            ReadStream s;
            s.type = st->codecpar->codec_type;
            s.codec = avcodec_get_name(st->codecpar->codec_id);
            const AVDictionaryEntry* tag = nullptr;
            while ((tag = av_dict_get(st->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
                s.tags[tag->key] = tag->value;
            out.streams.push_back(s);
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            const AVStream* st = format->streams[packet->stream_index];
            double duration = static_cast<double>(packet->duration) * av_q2d(st->time_base);
            // Matroska's audio blocks carry no duration: PCM's follows from its size.
            const int samples = av_get_audio_frame_duration2(st->codecpar, packet->size);
            if (packet->duration <= 0 && samples > 0 && st->codecpar->sample_rate > 0)
                duration = static_cast<double>(samples) / st->codecpar->sample_rate;
            out.streams[static_cast<size_t>(packet->stream_index)].packets.push_back(
                {static_cast<double>(packet->pts) * av_q2d(st->time_base), duration,
                 static_cast<double>(packet->dts) * av_q2d(st->time_base),
                 (packet->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    } else {
        avformat_free_context(format);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return out;
}

bool HasBox(const std::vector<uint8_t>& bytes, const char* type) {
    const auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    return at != bytes.end();
}

struct Remuxed {
    RemuxResult result;
    std::vector<uint8_t> bytes;
};

Remuxed RemuxBytes(std::vector<uint8_t> recording, const ContainerTraits& traits, bool seekable,
                   bool clockTrack = false, std::optional<int64_t> fromUs = std::nullopt) {
    QuietCodecLibraries();
    RemuxOptions options;
    options.container = traits.container;
    options.clockTrack = clockTrack;
    options.fromUs = fromUs;
    BufferSink sink(seekable);
    Remuxed out;
    out.result = Remux(std::make_unique<MemorySource>(std::move(recording)), sink, options);
    out.bytes = std::move(sink.bytes);
    return out;
}

const TrackSummary* Track(const RemuxResult& result, const std::string& kind) {
    for (const TrackSummary& t : result.tracks)
        if (t.kind == kind) return &t;
    return nullptr;
}

std::string RowName(const ContainerTraits& traits) { return traits.muxer; }

TEST(ContainerTraits, EveryContainerHasItsRowAndItsNames) {
    const auto& rows = AllContainerTraits();
    for (Container c : {Container::kMatroska, Container::kMov, Container::kMp4}) {
        const ContainerTraits& t = TraitsOf(c);
        EXPECT_EQ(t.container, c);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const ContainerTraits& r) { return r.container == c; }),
                  1);
        // Every name and extension of a row leads back to it, in any case.
        for (const char* name : t.names) {
            if (name == nullptr) continue;
            EXPECT_EQ(ContainerForName(name), c) << name;
            std::string upper(name);
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(ContainerForName(upper), c) << upper;
        }
        for (const char* extension : t.extensions) {
            if (extension == nullptr) continue;
            EXPECT_EQ(ContainerForPath(std::string("dir.x/out.") + extension), c) << extension;
        }
        // The extension front ends give a file chooses the container again.
        EXPECT_EQ(ContainerForPath(std::string("out.") + ContainerExtension(c)), c);
        EXPECT_STREQ(ContainerName(c), t.muxer);
    }
    EXPECT_EQ(ContainerForPath("dir.mkv/out"), std::nullopt);
    EXPECT_EQ(ContainerForName("avi"), std::nullopt);
}

// The muxer each row names writes that container; audio goes in unchanged
// or as AAC as the row says, for G.711 and for 16-bit PCM; VOPs without a
// picture are written or left out as it says; the clock's text has the
// row's codec and its name the row's key.
TEST(ContainerTraits, EachRowIsWhatItsFileHolds) {
    struct Sample {
        const char* file;
        rec::AudioCodec codec;
        bool clock;      // a wall clock of its own: a clock track
        bool emptyVops;  // its encoder writes VOPs without a picture
    };
    const Sample samples[] = {
        {"format5_cif_bf2_mulaw.bin", rec::AudioCodec::kPcmMulaw, true, false},
        {"format3_xvid_s16le.bin", rec::AudioCodec::kPcmS16le, false, true}};
    for (const ContainerTraits& traits : AllContainerTraits()) {
        for (const Sample& sample : samples) {
            SCOPED_TRACE(RowName(traits) + ", " + sample.file);
            const Remuxed out = RemuxBytes(ReadSample(sample.file), traits, true, true);
            const ReadBack file = Demux(out.bytes);
            ASSERT_EQ(file.demuxer.rfind(
                          traits.container == Container::kMatroska ? "matroska" : "mov,mp4", 0),
                      0u)
                << file.demuxer;
            if (traits.container != Container::kMatroska) {
                // MOV and MP4 share a demuxer; the major brand tells them apart.
                ASSERT_GE(out.bytes.size(), 12u);
                const std::string brand(out.bytes.begin() + 8, out.bytes.begin() + 12);
                EXPECT_EQ(brand, traits.container == Container::kMov ? "qt  " : "isom");
            }

            const ReadStream* audio = file.Of(AVMEDIA_TYPE_AUDIO);
            ASSERT_NE(audio, nullptr);
            const bool aac = traits.NeedsAac(sample.codec);
            EXPECT_EQ(audio->codec, aac ? "aac" : rec::AudioCodecName(sample.codec));

            const ReadStream* video = file.Of(AVMEDIA_TYPE_VIDEO);
            const TrackSummary* videoTrack = Track(out.result, "video");
            ASSERT_NE(video, nullptr);
            ASSERT_NE(videoTrack, nullptr);
            EXPECT_EQ(video->packets.size(), videoTrack->packets);
            EXPECT_EQ(videoTrack->placeholders > 0, sample.emptyVops && !traits.keepsEmptyVops);

            const ReadStream* text = file.Of(AVMEDIA_TYPE_SUBTITLE);
            ASSERT_EQ(text != nullptr, sample.clock);
            if (!sample.clock) continue;
            EXPECT_EQ(text->codec, traits.clockTextCodec);
            EXPECT_EQ(Track(out.result, "subtitle")->codec, traits.clockTextCodec);
            const auto name = text->tags.find(traits.trackNameKey);
            ASSERT_NE(name, text->tags.end());
            EXPECT_EQ(name->second, "recorder clock");
            // The text itself reads back: each cue one second or less.
            ASSERT_FALSE(text->packets.empty());
            for (const ReadPacket& cue : text->packets) EXPECT_LE(cue.duration, 1.0 + 1e-9);
        }
    }
}

// Where the container places audio by sample count, a stretch of the
// recording that is lost leaves a gap the remux fills with silence: the
// audio read back runs on without a hole. Elsewhere the hole stays.
TEST(ContainerTraits, GapsAreFilledWithSilenceWhereTheRowSaysSo) {
    std::vector<uint8_t> cut = ReadSample("format5_cif_bf2_mulaw.bin");
    ASSERT_FALSE(cut.empty());
    const size_t from = cut.size() / 3;
    cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(from),
              cut.begin() + static_cast<std::ptrdiff_t>(from + cut.size() / 5));
    std::vector<double> filled, kept;  // seconds of silence put in; of holes left
    for (const ContainerTraits& traits : AllContainerTraits()) {
        SCOPED_TRACE(RowName(traits));
        const Remuxed out = RemuxBytes(cut, traits, true);
        const TrackSummary* audioTrack = Track(out.result, "audio");
        ASSERT_NE(audioTrack, nullptr);
        ASSERT_EQ(out.result.gaps, 1u);
        const ReadBack file = Demux(out.bytes);
        const ReadStream* audio = file.Of(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        // Seconds between the end of a packet and the start of the next.
        double holes = 0;
        for (size_t k = 1; k < audio->packets.size(); ++k) {
            const ReadPacket& before = audio->packets[k - 1];
            holes += std::max(0.0, audio->packets[k].pts - (before.pts + before.duration));
        }
        if (traits.fillsGapsWithSilence) {
            EXPECT_GT(audioTrack->silenceSamples, 0u);
            EXPECT_LT(holes, 0.001);
            filled.push_back(static_cast<double>(audioTrack->silenceSamples) / 8000);
        } else {
            EXPECT_EQ(audioTrack->silenceSamples, 0u);
            kept.push_back(holes);
        }
    }
    // What one container fills, the other leaves open: the same stretches.
    ASSERT_FALSE(filled.empty());
    ASSERT_FALSE(kept.empty());
    for (const double hole : kept) {
        EXPECT_GT(hole, 0.5);
        for (const double silence : filled) EXPECT_NEAR(hole, silence, 0.05);
    }
}

// To an output that cannot seek: fragments where the row says so, and a
// file the container's demuxer reads either way.
TEST(ContainerTraits, PipesGetFragmentsWhereTheRowSaysSo) {
    const std::vector<uint8_t> recording = ReadSample("format5_cif_bf2_mulaw.bin");
    for (const ContainerTraits& traits : AllContainerTraits()) {
        SCOPED_TRACE(RowName(traits));
        const Remuxed file = RemuxBytes(recording, traits, true);
        const Remuxed pipe = RemuxBytes(recording, traits, false);
        EXPECT_FALSE(HasBox(file.bytes, "moof"));
        EXPECT_EQ(HasBox(pipe.bytes, "moof"), traits.fragmentedOnPipes);
        const ReadBack read = Demux(pipe.bytes);
        const ReadStream* video = read.Of(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->packets.size(), Track(pipe.result, "video")->packets);
    }
}

// A range that starts at a key frame followed by B-frames shown before it
// (the sample's I B B P order): where the row keeps the timeline, the key
// frame plays at 0 and those B-frames before it; where fragments start every
// track at 0, nothing lies before 0.
TEST(ContainerTraits, TimestampsMoveAsTheRowSays) {
    const std::vector<uint8_t> recording = ReadSample("format5_cif_bf2_mulaw.bin");
    for (const ContainerTraits& traits : AllContainerTraits()) {
        for (const bool seekable : {true, false}) {
            SCOPED_TRACE(RowName(traits) + (seekable ? ", a file" : ", a pipe"));
            const StartShift rule = seekable ? traits.fileShift : traits.pipeShift;
            const Remuxed out = RemuxBytes(recording, traits, seekable, false, 2000000);
            const ReadBack file = Demux(out.bytes);
            const ReadStream* video = file.Of(AVMEDIA_TYPE_VIDEO);
            ASSERT_NE(video, nullptr);
            ASSERT_GT(video->packets.size(), 3u);
            ASSERT_TRUE(video->packets.front().key);
            double earliestPts = 0, earliestDts = 0, earliestVideoPts = 0;
            for (const ReadStream& s : file.streams) {
                for (const ReadPacket& p : s.packets) {
                    earliestPts = std::min(earliestPts, p.pts);
                    earliestDts = std::min(earliestDts, p.dts);
                    if (s.type == AVMEDIA_TYPE_VIDEO)
                        earliestVideoPts = std::min(earliestVideoPts, p.pts);
                }
            }
            if (rule == StartShift::kEarliestDtsToZero) {
                EXPECT_GE(earliestPts, 0.0);
                EXPECT_GE(earliestDts, 0.0);
            } else {
                EXPECT_NEAR(video->packets.front().pts, 0.0, 0.0005);
                EXPECT_NEAR(earliestVideoPts, -0.08, 0.0005);  // two B-frames
            }
        }
    }
}

}  // namespace
}  // namespace zrsp::remux
