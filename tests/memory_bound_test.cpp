// Long streams of every format, fed as hosts of different habits feed them:
// the library's memory (heap bytes, frame records) must stop growing once the
// first stretch has been parsed.
//
// The default run parses 16 MiB per case so that ctest stays quick. Set
// ZRSP_LONG_STREAM_MB (scripts/test-sanitizers.sh uses 320) for the long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "api/stream_parser_handle.h"
#include "host_feeder.h"
#include "stream_builder.h"

using namespace zrsp_test;

// Every heap allocation of the process is counted, the library's included.
namespace {
std::atomic<long long> gLiveBytes{0};
constexpr size_t kHeader = 16;  // keeps the size and the alignment

void* CountedAlloc(size_t n, bool nothrow) {
    void* raw = std::malloc(n + kHeader);
    if (!raw) {
        if (nothrow) return nullptr;
        std::abort();
    }
    *static_cast<size_t*>(raw) = n;
    gLiveBytes += static_cast<long long>(n);
    return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* p) {
    if (!p) return;
    void* raw = static_cast<char*>(p) - kHeader;
    gLiveBytes -= static_cast<long long>(*static_cast<size_t*>(raw));
    std::free(raw);
}
}  // namespace

void* operator new(size_t n) { return CountedAlloc(n, false); }
void* operator new[](size_t n) { return CountedAlloc(n, false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n, true); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n, true); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

size_t StreamBytesPerCase() {
    const char* mb = std::getenv("ZRSP_LONG_STREAM_MB");
    return (mb ? std::strtoull(mb, nullptr, 10) : 16) << 20;
}

// Small deterministic generator; the test must not depend on the platform's.
struct Rng {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Appends one more piece of an endless stream of `format` to `out`: frames of
// varied sizes, audio between them, now and then something the parser must
// reject (a damaged block, garbage, a sequence break).
class EndlessStream {
public:
    explicit EndlessStream(int format)
        : format_(format), es_(LoadSample("cif_bitexact.m4v")), filler_(Filler(70000, 9)) {}

    void AppendPiece(Bytes* out) {
        const uint32_t roll = rng_.Below(100);
        switch (format_) {
        case 1: return AppendElementary(out, roll);
        case 3: return AppendMagic(out, roll);
        case 4:
        case 6: return AppendStartCode(out, roll);
        default: return AppendTimed(out, roll);
        }
    }

private:
    Bytes Payload(size_t n) {
        const size_t from = rng_.Below(static_cast<uint32_t>(filler_.size() - n));
        return Bytes(filler_.begin() + static_cast<long>(from),
                     filler_.begin() + static_cast<long>(from + n));
    }
    Bytes Audio() { return Payload(64 + rng_.Below(1200)); }

    // A run of the real elementary stream.
    Bytes EsPiece(size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n;) {
            const size_t at = esOffset_ % es_.size();
            const size_t run = std::min(n - i, es_.size() - at);
            std::copy(es_.begin() + static_cast<long>(at),
                      es_.begin() + static_cast<long>(at + run), b.begin() + static_cast<long>(i));
            i += run;
            esOffset_ += run;
        }
        return b;
    }

    void AppendElementary(Bytes* out, uint32_t roll) {
        AppendBytes(out, EsPiece(4000 + rng_.Below(20000)));
        if (roll < 30) {
            AppendCode(out, 0x1F0);
            out->push_back(7);
            out->push_back(2);
            AppendBytes(out, Audio());
        }
    }

    void AppendMagic(Bytes* out, uint32_t roll) {
        if (roll < 30) return AppendMagicAudio(out, 7, 2, Audio());
        Bytes payload = {0, 0, 1, 0xB6};
        AppendBytes(&payload, Payload(100 + rng_.Below(30000)));
        if (roll < 35) payload[3] = 0xB5;  // not usable
        AppendMagicVideo(out, payload);
        if (roll == 99)
            AppendBytes(out, Payload(rng_.Below(50)));  // damaged: no frame start behind
    }

    void AppendStartCode(Bytes* out, uint32_t roll) {
        if (format_ == 6 || roll < 30) return AppendAudio4(out, 1, 9, Audio());
        if (roll < 40)
            return AppendKeyFrame(out, 0x1FD, 1, 25, 44, 36, Payload(20000 + rng_.Below(40000)));
        if (roll < 42) return AppendAuxiliary(out, roll == 40 ? 8 : 3, Payload(4));
        AppendOtherFrame(out, 0x1FC, Payload(50 + rng_.Below(8000)));
        if (roll == 99) AppendBytes(out, Payload(rng_.Below(50)));
    }

    void AppendTimed(Bytes* out, uint32_t roll) {
        if (roll < 25 && sequence_ > 1) return AppendAudio5(out, 7, 2, Audio());
        BlockHeader h;
        h.timestamp = 1700000000 + static_cast<int32_t>(sequence_ / 25);
        h.sequence = roll == 99 ? sequence_ + 5 : sequence_;  // now and then a break
        ++sequence_;
        const Bytes payload = EsPiece(1024);
        AppendVideoBlock(out, h, payload.data());
    }

    int format_;
    Rng rng_{12345};
    Bytes es_;
    Bytes filler_;
    size_t esOffset_ = 0;
    uint32_t sequence_ = 1;
};

struct Case {
    int format;
    Drain drain;
    const char* name;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class MemoryBound : public ::testing::TestWithParam<Case> {};

TEST_P(MemoryBound, StaysFlatOverALongStream) {
    const Case c = GetParam();
    const size_t total = StreamBytesPerCase();
    EndlessStream source(c.format);
    // Chunk sizes from one byte to a quarter of the work buffer, in a cycle
    // that the first stretch runs through many times.
    // The first is large enough for detection to see the format.
    const size_t sizes[] = {65536, 1, 7, 16, 100, 1500, 4096, 40000, 250000, 3, 17, 9000};

    Bytes pending, chunk;
    size_t taken = 0;  // bytes of `pending` already fed
    pending.reserve(2 << 20);
    chunk.reserve(1 << 19);
    const long long beforeHandle = gLiveBytes.load();  // the test's own
    void* handle = ZRSP_Init(0, 0);
    ASSERT_NE(handle, nullptr);

    // At least 4 MiB: under format 5 a host that takes nothing reaches the
    // top of its cycle only after some 3 MB of this stream.
    const size_t settleBytes = std::max<size_t>(total / 8, 4 << 20);
    size_t fed = 0, call = 0, frames = 0;
    // The records handed out: once the pool has settled, no new ones.
    std::set<const FrameInfo*> records;
    long long settledBytes = -1;
    size_t settledRecords = 0;
    long long peakBytes = 0;
    size_t peakRecords = 0;
    while (fed < total) {
        const size_t n = sizes[call % (sizeof sizes / sizeof sizes[0])];
        if (taken > (1 << 20)) {
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(taken));
            taken = 0;
        }
        while (pending.size() - taken < n) source.AppendPiece(&pending);
        chunk.assign(pending.begin() + static_cast<long>(taken),
                     pending.begin() + static_cast<long>(taken + n));
        taken += n;
        ASSERT_EQ(ZRSP_InputData(handle, chunk.data(), static_cast<uint32_t>(n)), 0);
        if (call == 0) {
            ASSERT_EQ(static_cast<const zrsp::StreamParserHandle*>(handle)->FormatIdValue(),
                      c.format);
        }
        fed += n;
        ++call;
        if (c.drain != Drain::None) {
            while (const FrameInfo* f = c.drain == Drain::All ? ZRSP_GetNextFrame(handle)
                                                              : ZRSP_GetNextKeyFrame(handle)) {
                records.insert(f);
                ++frames;
            }
        }
        // The most held during the first stretch: a host that takes nothing
        // under format 5 leaves frames queued until the inner buffer
        // overflows and gives them up, so its memory rises and falls in
        // cycles of about a megabyte of payload.
        if (fed < settleBytes) {
            settledBytes = std::max(settledBytes, gLiveBytes.load());
            settledRecords = records.size();
        } else {
            peakBytes = std::max(peakBytes, gLiveBytes.load());
            peakRecords = records.size();
        }
    }
    if (c.drain == Drain::All) {
        EXPECT_GT(frames, total / 100000) << "the stream gave few frames";
    }

    // After the first eighth, at most a little slack for a burst of frames
    // per call not met before; a leak per frame or per call is far more.
    EXPECT_LE(peakBytes, settledBytes + 64 * 1024) << "heap grew after the first stretch";
    EXPECT_LE(peakRecords, settledRecords + 64) << "frame records grew after the first stretch";
    // The whole handle: its work buffer, pools, the format 5 parser's own buffer.
    EXPECT_LT(peakBytes - beforeHandle, 2ll << 20);
    ZRSP_Free(handle);
    EXPECT_LT(gLiveBytes.load(), settledBytes - 1000000) << "freeing the handle kept memory";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, MemoryBound,
                         ::testing::Values(Case{1, Drain::All, "Elementary"},
                                           Case{3, Drain::All, "Magic"},
                                           Case{4, Drain::All, "StartCode"},
                                           Case{5, Drain::All, "TimedBlocks"},
                                           Case{6, Drain::All, "AudioOnly"},
                                           Case{1, Drain::KeyFramesOnly, "ElementaryKeyOnly"},
                                           Case{4, Drain::None, "StartCodeTakesNothing"},
                                           Case{5, Drain::KeyFramesOnly, "TimedBlocksKeyOnly"},
                                           Case{5, Drain::None, "TimedBlocksTakesNothing"}),
                         CaseName);

}  // namespace
