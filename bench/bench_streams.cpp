/*
 * Turns sample files into long in-memory streams, one per benchmark name, and keeps them until the
 * process ends. Samples are repeated into one elementary stream, which is then cut up and wrapped
 * in the framing of the wanted format. Stream() holds the mutex while it builds, so threads asking
 * for the same name share one build. The elementary streams are function-local statics outside
 * that mutex, so builders can fetch them under the lock.
 */
#include "bench_streams.h"

#include <iterator>
#include <map>
#include <mutex>

#include "mpeg4_frames.h"
#include "stream_builder.h"

namespace zrsp_bench {

namespace {

// Beyond the last-level cache of the machines measured (32 MiB), so that
// every pass, and the memcpy baseline, reads from main memory.
constexpr size_t kMinimumLength = 64u << 20;
constexpr size_t kAudioFrame = 320;
constexpr size_t kSmallPayload = 32;

const char* const kSamples[] = {"cif_bitexact.m4v", "cif_userdata.m4v", "cif_bf2_userdata.m4v",
                                "xvid_cif_bf2.m4v", "d1_bitexact.m4v"};
// Large frames: D1 pictures at a recorder's bit rate (docs/benchmarks.md).
const char* const kLargeFrameSample = "d1_2mbit.m4v";

Bytes AudioPiece(size_t index) {
    static const Bytes audio = zrsp_test::LoadSample("audio_sine440_mulaw.raw");
    const size_t pieces = audio.size() / kAudioFrame;
    // The index wraps round, so callers can count upwards without limit. The sample must hold at
    // least one whole piece, or this would divide by zero.
    const size_t at = (index % pieces) * kAudioFrame;
    return Bytes(audio.begin() + static_cast<ptrdiff_t>(at),
                 audio.begin() + static_cast<ptrdiff_t>(at + kAudioFrame));
}

Bytes Repeated(const std::vector<const char*>& samples) {
    Bytes out;
    // The length is tested between rounds only, so each sample appears equally often and the
    // result may run past the minimum. At least one sample must be non-empty for the loop to end.
    while (out.size() < kMinimumLength)
        for (const char* name : samples) zrsp_test::AppendBytes(&out, zrsp_test::LoadSample(name));
    return out;
}

// An elementary stream as the framed formats carry it: one frame per
// picture, the configuration headers in front of the first.
std::vector<zrsp_test::EsFrame> VideoFrames(const Bytes& es) {
    zrsp_test::EsCut cut = zrsp_test::CutAtVops(es);
    if (!cut.frames.empty())
        cut.frames[0].bytes.insert(cut.frames[0].bytes.begin(), cut.prefix.begin(),
                                   cut.prefix.end());
    return cut.frames;
}

const Bytes& LargeFrameStream() {
    static const Bytes es = Repeated({kLargeFrameSample});
    return es;
}

BenchStream Format1() { return BenchStream{"f1", 1, ElementaryStream()}; }

BenchStream Format3(const std::string& name, const Bytes& es) {
    BenchStream s{name, 3, {}};
    size_t n = 0;
    for (const auto& f : VideoFrames(es)) {
        zrsp_test::AppendMagicVideo(&s.bytes, f.bytes);
        if (++n % 2 == 0) zrsp_test::AppendMagicAudio(&s.bytes, 7, 2, AudioPiece(n));
    }
    return s;
}

BenchStream Format4(const std::string& name, const Bytes& es) {
    BenchStream s{name, 4, {}};
    size_t n = 0;
    for (const auto& f : VideoFrames(es)) {
        if (f.key)
            zrsp_test::AppendKeyFrame(&s.bytes, 0x1FD, 0, 25, 44, 36, f.bytes);
        else
            zrsp_test::AppendOtherFrame(&s.bytes, 0x1FC, f.bytes);
        if (++n % 2 == 0) zrsp_test::AppendAudio4(&s.bytes, 7, 2, AudioPiece(n));
    }
    return s;
}

// Many small frames: the cost per frame rather than per byte.
BenchStream Format4Small() {
    BenchStream s{"f4-small", 4, {}};
    // With the 8-byte header that FrameSpan expects, a frame takes 40 bytes, so 64 MiB holds about
    // 1.68 million of them.
    const Bytes payload = zrsp_test::Filler(kSmallPayload, 9);
    while (s.bytes.size() < kMinimumLength) zrsp_test::AppendOtherFrame(&s.bytes, 0x1FC, payload);
    return s;
}

BenchStream Format5() {
    BenchStream s{"f5", 5, {}};
    Bytes es = ElementaryStream();
    // AppendVideoBlock gets a pointer but no length, so the last block must be filled up: 2500
    // bytes become (2500 + 1023) / 1024 * 1024 = 3072. The padding goes into a copy, not the
    // shared stream.
    es.resize((es.size() + 1023) / 1024 * 1024, 0xFF);
    zrsp_test::BlockHeader h;
    for (size_t at = 0; at < es.size(); at += 1024) {
        h.sequence = static_cast<uint32_t>(at / 1024 + 1);
        // Sequences 1 to 25 share the first timestamp, and 26 starts the next one.
        h.timestamp = 1700000000 + static_cast<int32_t>(at / 1024 / 25);
        zrsp_test::AppendVideoBlock(&s.bytes, h, es.data() + at);
        if (h.sequence % 25 == 0) zrsp_test::AppendAudio5(&s.bytes, 7, 2, AudioPiece(h.sequence));
    }
    return s;
}

BenchStream Format6() {
    BenchStream s{"f6", 6, {}};
    for (size_t n = 0; s.bytes.size() < kMinimumLength; ++n)
        zrsp_test::AppendAudio4(&s.bytes, 7, 2, AudioPiece(n));
    return s;
}

}  // namespace

const Bytes& ElementaryStream() {
    // Thread-safe static initialisation: the thread benchmarks may get here first.
    static const Bytes es = Repeated({std::begin(kSamples), std::end(kSamples)});
    return es;
}

std::vector<std::string> StreamNames() {
    return {"f1", "f3", "f4", "f5", "f6", "f3-d1", "f4-d1", "f4-small"};
}

namespace {
std::mutex mutex;
// Entries are never removed and a map does not move its elements, so references returned by
// Stream() stay valid after the lock is released.
std::map<std::string, BenchStream> built;
}  // namespace

bool StreamBuilt(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return built.count(name) != 0;
}

const BenchStream& Stream(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = built.find(name);
    if (it != built.end()) return it->second;
    // A name that matches no branch gets the small-frame stream, which is how "f4-small" is
    // reached.
    BenchStream s = name == "f1"      ? Format1()
                    : name == "f3"    ? Format3(name, ElementaryStream())
                    : name == "f4"    ? Format4(name, ElementaryStream())
                    : name == "f5"    ? Format5()
                    : name == "f6"    ? Format6()
                    : name == "f3-d1" ? Format3(name, LargeFrameStream())
                    : name == "f4-d1" ? Format4(name, LargeFrameStream())
                                      : Format4Small();
    return built.emplace(name, std::move(s)).first->second;
}

}  // namespace zrsp_bench
