// The skipping start-code search against the byte-at-a-time scan it stands
// in for: every method, every start alignment and length, with the data's
// end against an unreadable page; then the engine's and the elementary
// stream splitter's scans, whose frames must not depend on the chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/framed_engine.h"
#include "core/limits.h"
#include "core/start_code_scan.h"
#include "formats/magic_frame_parser.h"
#include "formats/mpeg4_es_parser.h"
#include "formats/start_code_frame_parser.h"
#include "formats/timed_block_parser.h"
#include "guarded_buffer.h"
#include "host_feeder.h"
#include "stream_builder.h"

using namespace zrsp;
using zrsp_test::Bytes;
using zrsp_test::GuardedBuffer;

namespace {

struct NamedSet {
    std::string name;
    std::vector<uint32_t> codes;
};

const std::vector<NamedSet>& CodeSets() {
    static const std::vector<NamedSet> sets = {
        {"framed video and audio", {0x1FD, 0x1FB, 0x1FC, 0x1FA, 0x1F1, 0x1F0}},
        {"magic and audio", {0x5A525054, 0x1F0}},
        {"picture and audio", {0x1B6, 0x1F0}},
        {"one code", {0x100}},
        {"codes of zeros and ones", {0x00000000, 0x01010101, 0x00000101, 0x01000001}},
        {"eight prefixes",
         {0x000001B6, 0xFFFFFFFF, 0x000000FF, 0x12345678, 0x7F7F7F00, 0x80808080, 0x00010001,
          0xFF000001}},
    };
    return sets;
}

StartCodeSet MakeSet(const std::vector<uint32_t>& codes) {
    StartCodeSet set;
    for (uint32_t c : codes) EXPECT_TRUE(set.Add(c));
    return set;
}

bool In(const std::vector<uint32_t>& codes, uint32_t v) {
    return std::find(codes.begin(), codes.end(), v) != codes.end();
}

// The definitions, written as the shift register the scanners replace.
const uint8_t* ReferenceFind(const uint8_t* begin, const uint8_t* end,
                             const std::vector<uint32_t>& codes) {
    uint32_t value = 0;
    for (const uint8_t* p = begin; p < end; ++p) {
        value = value << 8 | *p;
        if (p - begin >= 3 && In(codes, value)) return p - 3;
    }
    return end;
}

bool ReferenceAdvance(const std::vector<uint32_t>& codes, const uint8_t*& cursor,
                      int32_t& remaining, uint32_t& code) {
    while (remaining > 0) {
        if (In(codes, code)) return true;
        code = code << 8 | *cursor++;
        --remaining;
    }
    return false;
}

std::vector<ScanMethod> Methods() {
    std::vector<ScanMethod> out;
    for (ScanMethod m : {ScanMethod::kBytewise, ScanMethod::kMemchr, ScanMethod::kWord4,
                         ScanMethod::kWord8, ScanMethod::kSse2, ScanMethod::kAvx2})
        if (ScanMethodAvailable(m)) out.push_back(m);
    return out;
}

const char* Name(ScanMethod m) {
    switch (m) {
    case ScanMethod::kBytewise: return "bytewise";
    case ScanMethod::kMemchr: return "memchr";
    case ScanMethod::kWord4: return "word4";
    case ScanMethod::kWord8: return "word8";
    case ScanMethod::kSse2: return "sse2";
    case ScanMethod::kAvx2: return "avx2";
    }
    return "?";
}

// Bytes drawn mostly from the codes' own bytes, so that prefixes, near
// misses and overlapping codes are frequent.
Bytes CodeRichBytes(const std::vector<uint32_t>& codes, size_t length, std::mt19937& rng) {
    std::vector<uint8_t> alphabet = {0x00, 0x00, 0x00, 0x01, 0xFF};
    for (uint32_t c : codes)
        for (int i = 0; i < 4; ++i) alphabet.push_back(static_cast<uint8_t>(c >> (8 * i)));
    Bytes b(length);
    for (auto& x : b) {
        const uint32_t r = rng();
        if (r % 8 == 0) {
            x = static_cast<uint8_t>(r >> 8);
        } else {
            x = alphabet[(r >> 8) % alphabet.size()];
        }
    }
    // Now and then a whole code.
    for (size_t i = 0; i + 4 <= length; i += 1 + rng() % 120) {
        const uint32_t code = codes[rng() % codes.size()];
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(code >> (24 - 8 * k));
    }
    return b;
}

// Patterns random bytes rarely produce.
std::vector<Bytes> AdversarialBytes(const std::vector<uint32_t>& codes, size_t length) {
    std::vector<Bytes> out;
    out.push_back(Bytes(length, 0x00));
    out.push_back(Bytes(length, 0x01));
    Bytes startPrefixes(length);
    for (size_t i = 0; i < length; ++i) startPrefixes[i] = i % 3 == 2 ? 1 : 0;
    out.push_back(startPrefixes);
    for (uint32_t code : codes) {
        // The prefix repeated with every other fourth byte: near misses only.
        Bytes nearMisses(length);
        for (size_t i = 0; i < length; ++i)
            nearMisses[i] = i % 4 == 3 ? static_cast<uint8_t>((code & 0xFF) ^ (1 + i % 7))
                                       : static_cast<uint8_t>(code >> (24 - 8 * (i % 4)));
        out.push_back(nearMisses);
        // A code ending at the very last byte, and one more byte short.
        for (size_t tail : {size_t{0}, size_t{1}}) {
            if (length < 4 + tail) continue;
            Bytes atEnd = zrsp_test::Filler(length, 0x33);
            for (int i = 0; i < 4; ++i)
                atEnd[length - 4 - tail + i] = static_cast<uint8_t>(code >> (24 - 8 * i));
            out.push_back(atEnd);
        }
    }
    return out;
}

}  // namespace

TEST(StartCodeSet, KeepsDistinctCodesAndRefusesANinth) {
    StartCodeSet set;
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Contains(0));  // an empty set matches nothing, zero included
    for (uint32_t c = 0; c < StartCodeSet::kMaxCodes; ++c) EXPECT_TRUE(set.Add(0x1F0 + c));
    EXPECT_TRUE(set.Add(0x1F0));  // already there
    EXPECT_EQ(set.Count(), StartCodeSet::kMaxCodes);
    EXPECT_FALSE(set.Add(0x5A525054));
    EXPECT_FALSE(set.Contains(0x5A525054));
    EXPECT_EQ(set.PrefixCount(), 1u);
    EXPECT_EQ(set.Prefix(0), 0x000001u);
    EXPECT_EQ(set.AnchorCount(), 1u);
    EXPECT_EQ(set.Anchor(0), 0x01);
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Contains(0x1F0));
    // Too many codes at once leave nothing: the byte loop stays in charge.
    EXPECT_TRUE(StartCodeSet({1, 2, 3, 4, 5, 6, 7, 8, 9}).Empty());
    constexpr StartCodeSet constant{0x1B6, 0x1F0, 0x5A525054};
    static_assert(constant.Contains(0x5A525054) && !constant.Contains(0x1B7), "a constant set");
    EXPECT_EQ(constant.PrefixCount(), 2u);
    EXPECT_EQ(constant.AnchorCount(), 2u);
}

// The method chosen once per process: the fastest this processor runs. On
// x86 that is a vector search, in the 32-bit build too (every processor that
// runs these tests has SSE2); the compiler's own reading of the processor
// must agree with the library's.
TEST(PreferredScanMethod, IsTheFastestThisProcessorRuns) {
    const ScanMethod chosen = PreferredScanMethod();
    EXPECT_TRUE(ScanMethodAvailable(chosen));
    EXPECT_EQ(PreferredScanMethod(), chosen);
    EXPECT_TRUE(ScanMethodAvailable(ScanMethod::kWord4));
    EXPECT_TRUE(ScanMethodAvailable(ScanMethod::kWord8));
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_cpu_init();
    EXPECT_EQ(ScanMethodAvailable(ScanMethod::kSse2), __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(ScanMethodAvailable(ScanMethod::kAvx2), __builtin_cpu_supports("avx2") != 0);
    ASSERT_TRUE(ScanMethodAvailable(ScanMethod::kSse2));
    EXPECT_EQ(chosen,
              ScanMethodAvailable(ScanMethod::kAvx2) ? ScanMethod::kAvx2 : ScanMethod::kSse2)
        << Name(chosen);
#else
    EXPECT_EQ(chosen, kWordScanMethod);
#endif
    // An unavailable method stands in for the word search, never for nothing.
    const Bytes bytes = {9, 0, 0, 1, 0xB6, 9};
    const StartCodeSet set = MakeSet({0x1B6});
    for (ScanMethod m : {ScanMethod::kSse2, ScanMethod::kAvx2})
        EXPECT_EQ(FindCode(bytes.data(), bytes.data() + bytes.size(), set, m), bytes.data() + 1)
            << Name(m);
}

// Every (start alignment, length) pair up to a few vector strides, the last
// byte against an unreadable page: a read past the end faults.
TEST(FindCode, MatchesTheDefinitionAtEveryAlignmentAndLength) {
    std::mt19937 rng(7);
    for (const NamedSet& s : CodeSets()) {
        const StartCodeSet set = MakeSet(s.codes);
        for (size_t total = 0; total <= 120; ++total) {
            std::vector<Bytes> inputs = AdversarialBytes(s.codes, total);
            for (int k = 0; k < 3; ++k) inputs.push_back(CodeRichBytes(s.codes, total, rng));
            for (const Bytes& input : inputs) {
                const GuardedBuffer g(input);
                const uint8_t* end = g.data() + g.size();
                for (size_t offset = 0; offset <= std::min<size_t>(total, 33); ++offset) {
                    const uint8_t* begin = g.data() + offset;
                    const uint8_t* expected = ReferenceFind(begin, end, s.codes);
                    for (ScanMethod m : Methods()) {
                        ASSERT_EQ(FindCode(begin, end, set, m), expected)
                            << s.name << ", " << Name(m) << ", length " << end - begin
                            << ", offset " << offset;
                    }
                }
            }
        }
    }
}

// Long runs: every code found in turn, in the bulk loops rather than the tails.
TEST(FindCode, FindsEveryCodeOfALongRunInOrder) {
    std::mt19937 rng(11);
    for (const NamedSet& s : CodeSets()) {
        const StartCodeSet set = MakeSet(s.codes);
        for (size_t length : {size_t{4096}, size_t{65536 + 7}}) {
            const GuardedBuffer g(CodeRichBytes(s.codes, length, rng));
            const uint8_t* end = g.data() + g.size();
            std::vector<const uint8_t*> expected;
            for (const uint8_t* p = g.data();;) {
                p = ReferenceFind(p, end, s.codes);
                if (p == end) break;
                expected.push_back(p++);
            }
            ASSERT_GT(expected.size(), 10u) << s.name;
            for (ScanMethod m : Methods()) {
                std::vector<const uint8_t*> found;
                for (const uint8_t* p = g.data();;) {
                    p = FindCode(p, end, set, m);
                    if (p == end) break;
                    found.push_back(p++);
                }
                EXPECT_EQ(found, expected) << s.name << ", " << Name(m);
            }
        }
    }
}

// A real elementary stream: its 00 00 01 B6 and everything else.
TEST(FindCode, FindsThePicturesOfARealStream) {
    const Bytes es = zrsp_test::LoadSample("cif_bitexact.m4v");
    const GuardedBuffer g(es);
    const std::vector<uint32_t> codes = {0x1B6, 0x1F0};
    const StartCodeSet set = MakeSet(codes);
    for (ScanMethod m : Methods()) {
        size_t pictures = 0;
        const uint8_t* end = g.data() + g.size();
        for (const uint8_t* p = g.data();; ++p) {
            const uint8_t* expected = ReferenceFind(p, end, codes);
            p = FindCode(p, end, set, m);
            ASSERT_EQ(p, expected) << Name(m);
            if (p == end) break;
            ++pictures;
        }
        EXPECT_GT(pictures, 20u) << Name(m);
    }
}

// The accumulator carried in: values mixing held bytes with the first new
// ones must be tested exactly as the byte loop tests them.
TEST(AdvanceToCode, LeavesCursorRemainingAndCodeAsTheByteLoop) {
    std::mt19937 rng(3);
    for (const NamedSet& s : CodeSets()) {
        const StartCodeSet set = MakeSet(s.codes);
        std::vector<uint32_t> carried = {0xFFFFFFFF, 0, 1, 0x100, static_cast<uint32_t>(rng())};
        for (uint32_t c : s.codes) {
            carried.push_back(c);
            carried.push_back(c >> 8);
            carried.push_back(c >> 16);
            carried.push_back(c >> 24);
        }
        for (size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 40, 300}) {
            std::vector<Bytes> inputs = AdversarialBytes(s.codes, length);
            inputs.push_back(CodeRichBytes(s.codes, length, rng));
            for (const Bytes& input : inputs) {
                const GuardedBuffer g(input);
                for (uint32_t start : carried) {
                    for (ScanMethod m : Methods()) {
                        const uint8_t* refCursor = g.data();
                        int32_t refRemaining = static_cast<int32_t>(length);
                        uint32_t refCode = start;
                        const bool refFound =
                            ReferenceAdvance(s.codes, refCursor, refRemaining, refCode);
                        const uint8_t* cursor = g.data();
                        int32_t remaining = static_cast<int32_t>(length);
                        uint32_t code = start;
                        const bool found = AdvanceToCode(set, cursor, remaining, code, m);
                        ASSERT_EQ(found, refFound) << s.name << " " << Name(m) << " " << length;
                        ASSERT_EQ(cursor, refCursor) << s.name << " " << Name(m) << " " << length;
                        ASSERT_EQ(remaining, refRemaining) << s.name << " " << Name(m);
                        ASSERT_EQ(code, refCode) << s.name << " " << Name(m) << " " << length;
                    }
                }
            }
        }
    }
    // Nothing to read: nothing is tested or changed, a negative count included.
    const StartCodeSet set = MakeSet({0x1B6});
    const uint8_t byte = 0;
    for (int32_t none : {0, -1, INT32_MIN}) {
        const uint8_t* cursor = &byte;
        int32_t remaining = none;
        uint32_t code = 0x1B6;
        EXPECT_FALSE(AdvanceToCode(set, cursor, remaining, code));
        EXPECT_EQ(cursor, &byte);
        EXPECT_EQ(remaining, none);
        EXPECT_EQ(code, 0x1B6u);
    }
}

namespace {

// A framed format of the test's own, to drive the engine with codes and
// headers of a test's choosing: code, 2-byte little-endian payload length,
// payload. A length of FFFF says the code begins no frame after all.
constexpr StartCodeSet kToyCodes{0x1E0, 0x1E7, 0x5A525054};
constexpr uint32_t kToyCodeList[] = {0x1E0, 0x1E7, 0x5A525054};
constexpr uint32_t kNoFrame = 0xFFFF;

class ToyParser final : public FramedEngine {
public:
    explicit ToyParser(uint8_t* buffer) : FramedEngine(kToyCodes, buffer) {}
    HeaderRead ReadHeader(uint32_t code, const uint8_t* h, uint32_t available,
                          FrameInfo* r) const override {
        if (available < 2) return HeaderRead::NeedMore();
        const uint32_t length = ReadLe16(h);
        if (length == kNoFrame) return HeaderRead::NotAHeader();
        r->encoding = static_cast<int32_t>(code & 0xFF);
        return HeaderRead::Frame(2, length);
    }
};

Bytes ToyFrame(uint32_t code, uint32_t length, uint8_t seed) {
    Bytes s;
    zrsp_test::AppendCode(&s, code);
    zrsp_test::AppendLe16(&s, length);
    zrsp_test::AppendBytes(&s, zrsp_test::Filler(length, seed));
    return s;
}

// Frames back to back, some long enough to be carried over any chunking.
Bytes ToyStream(std::mt19937& rng, size_t frames) {
    Bytes s;
    for (size_t i = 0; i < frames; ++i) {
        const uint32_t r = rng();
        const uint32_t length = r % 5 == 0 ? (r >> 8) % 3000 : (r >> 8) % 100;
        zrsp_test::AppendBytes(&s, ToyFrame(kToyCodeList[r % 3], length, static_cast<uint8_t>(r)));
    }
    // A last frame behind them, so that each of them is followed by one.
    zrsp_test::AppendBytes(&s, ToyFrame(0x1E0, 20, 0));
    return s;
}

// A frame as the host sees it, its place left out.
std::string Describe(const FrameInfo& f) {
    FrameInfo rest = f;
    rest.frameData = rest.payloadData = nullptr;
    std::string s(reinterpret_cast<const char*>(&rest), zrsp_test::kFrameInfoFieldBytes);
    s += std::to_string(f.payloadData - f.frameData) + ":";
    if (f.frameData) s.append(f.frameData, f.frameData + f.frameLength);
    return s;
}

}  // namespace

// The check behind a frame takes a whole code in one read; where the bytes
// are no code or end early it must stop exactly where the byte loop stops.
TEST(EngineScan, CheckNextStartCodeStopsWhereTheByteLoopStops) {
    std::mt19937 rng(9);
    const std::vector<uint32_t> codes(std::begin(kToyCodeList), std::end(kToyCodeList));
    for (int i = 0; i < 20000; ++i) {
        const int32_t count = static_cast<int32_t>(rng() % 7);
        Bytes bytes(6);
        const uint32_t code = codes[rng() % codes.size()];
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(code >> (24 - 8 * k));
        if (rng() % 2) bytes[rng() % 4] ^= static_cast<uint8_t>(1 + rng() % 255);
        const GuardedBuffer g(bytes.data(), static_cast<size_t>(count));
        // The definition: byte by byte while the bytes read begin some code.
        uint32_t value = 0;
        int32_t taken = 0;
        bool expected = true;
        while (taken < count && taken < 4) {
            value = value << 8 | g.data()[taken++];
            const int shift = 8 * (4 - taken);
            bool prefix = false;
            for (uint32_t c : codes) prefix |= (c >> shift) == value;
            if (!prefix) {
                expected = false;
                break;
            }
        }
        const uint8_t* cursor = g.data();
        int32_t remaining = count;
        uint32_t accumulator = kNoCode;
        ASSERT_EQ(CheckNextStartCode(kToyCodes, cursor, remaining, accumulator), expected) << i;
        ASSERT_EQ(cursor, g.data() + taken) << i;
        ASSERT_EQ(remaining, count - taken) << i;
        ASSERT_EQ(accumulator, value) << i;
    }
}

// A stream of well-formed frames gives the same frames whatever the chunks,
// each call's chunk guarded against reads past its end.
TEST(EngineScan, WellFormedFramesComeOutTheSameInAnyChunking) {
    std::mt19937 rng(1);
    for (int round = 0; round < 24; ++round) {
        const Bytes stream = ToyStream(rng, 200);
        std::vector<uint8_t> wholeBuffer(kSharedBufferSize), buffer(kSharedBufferSize);
        ToyParser whole(wholeBuffer.data()), chunked(buffer.data());
        std::vector<std::string> expected, frames;
        whole.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
        while (const FrameInfo* f = whole.GetNextFrame()) expected.push_back(Describe(*f));
        ASSERT_EQ(expected.size(), 201u);

        const size_t maxChunk = round % 4 == 0   ? 8
                                : round % 4 == 1 ? 64
                                : round % 4 == 2 ? 700
                                                 : 5000;
        for (size_t offset = 0; offset < stream.size();) {
            const size_t n = std::min<size_t>(1 + rng() % maxChunk, stream.size() - offset);
            const GuardedBuffer chunk(stream.data() + offset, n);
            ASSERT_EQ(chunked.InputData(chunk.data(), static_cast<uint32_t>(n)), 0);
            while (const FrameInfo* f = chunked.GetNextFrame()) frames.push_back(Describe(*f));
            offset += n;
        }
        ASSERT_EQ(frames.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_TRUE(frames[i] == expected[i]) << "round " << round << ", frame " << i;
    }
}

// A header that says it begins no frame: the scan goes on as if its code
// had not been there, so a code that overlaps it is still found.
TEST(EngineScan, ACodeItsHeaderDisownsIsPassedOver) {
    // 'Z' 'R' 'P' 'T' FF FF: no frame; the 00 00 01 E7 behind it is one.
    const Bytes frame = ToyFrame(0x1E7, 20, 3);
    const Bytes s = zrsp_test::Concat(
        {{'Z', 'R', 'P', 'T', 0xFF, 0xFF}, frame, ToyFrame(0x1E0, 4, 4), zrsp_test::Filler(16)});
    for (size_t cut : {s.size(), size_t{3}, size_t{5}, size_t{7}}) {
        std::vector<uint8_t> buffer(kSharedBufferSize);
        ToyParser p(buffer.data());
        p.InputData(s.data(), static_cast<uint32_t>(cut));
        std::vector<FrameInfo> frames;
        while (const FrameInfo* f = p.GetNextFrame()) frames.push_back(*f);
        if (cut < s.size()) p.InputData(s.data() + cut, static_cast<uint32_t>(s.size() - cut));
        while (const FrameInfo* f = p.GetNextFrame()) frames.push_back(*f);
        ASSERT_EQ(frames.size(), 2u) << "cut " << cut;
        EXPECT_EQ(frames[0].encoding, 0xE7);
        EXPECT_EQ(frames[0].payloadLength, 20u);
        EXPECT_EQ(frames[1].encoding, 0xE0);
    }
}

// The elementary stream splitter carries its accumulator from call to call:
// codes split over chunk ends every way must be found, and the frames must be
// those of the whole stream in one call, whatever the chunks.
TEST(ElementaryStreamScan, FramesAsInOneCallWhateverTheChunks) {
    Bytes stream = zrsp_test::LoadSample("xvid_cif_bf2.m4v");
    stream.resize(60000);
    // Audio blocks and codes split every way over chunk ends come from the
    // random chunk sizes; a few bytes of 00 00 01 runs add near misses.
    for (size_t at = 1000; at + 16 < stream.size(); at += 7919) {
        const Bytes audio = {0, 0, 1, 0xF0, 7, 2, 0x40, 0, 0, 0, 1, 0, 0, 1, 0xB7, 0};
        stream.insert(stream.begin() + static_cast<ptrdiff_t>(at), audio.begin(), audio.end());
    }
    auto frameBytes = [](const FrameInfo* f) {
        return f->payloadLength ? Bytes(f->frameData, f->frameData + f->payloadLength) : Bytes();
    };
    std::vector<uint8_t> whole(kSharedBufferSize);
    Mpeg4EsParser reference(whole.data(), false);
    std::vector<Bytes> expected;
    {
        const GuardedBuffer g(stream);
        reference.InputData(g.data(), static_cast<uint32_t>(g.size()));
        while (const FrameInfo* f = reference.GetNextFrame()) expected.push_back(frameBytes(f));
    }
    ASSERT_GT(expected.size(), 20u);

    std::mt19937 rng(4);
    for (size_t maxChunk : {size_t{3}, size_t{40}, size_t{5000}}) {
        std::vector<uint8_t> buffer(kSharedBufferSize);
        Mpeg4EsParser parser(buffer.data(), false);
        std::vector<Bytes> frames;
        for (size_t offset = 0; offset < stream.size();) {
            const size_t n = std::min<size_t>(1 + rng() % maxChunk, stream.size() - offset);
            const GuardedBuffer chunk(stream.data() + offset, n);
            parser.InputData(chunk.data(), static_cast<uint32_t>(n));
            while (const FrameInfo* f = parser.GetNextFrame()) frames.push_back(frameBytes(f));
            offset += n;
        }
        EXPECT_EQ(frames, expected) << "chunks up to " << maxChunk;
    }
}
