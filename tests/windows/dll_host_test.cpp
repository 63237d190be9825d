// A Windows host of ZrStreamParser.dll: loads it with LoadLibrary, resolves
// the exports by name and by ordinal, calls them through the ordinals (in the
// 32-bit build through a probe that proves each callee removed its arguments)
// and runs a stream of every framing through it in many chunkings.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <random>

#include "expected_streams.h"
#include "guarded_buffer.h"
#include "loaded_library.h"
#include "stack_probe.h"

using namespace zrsp_win;
using zrsp_test::Bytes;
using zrsp_test::GuardedBuffer;

namespace {

// Loaded at the first call and shared by all tests of the process, so counts kept in it run on
// from one test to the next.
LoadedLibrary& Dll() {
    static LoadedLibrary library("ZrStreamParser.dll");
    return library;
}

// Every test ends by asking whether any call left the stack unbalanced.
class DllTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test calls through a library
    // that did not load.
    void SetUp() override { ASSERT_TRUE(Dll().module()) << "ZrStreamParser.dll not loaded"; }
    void TearDown() override {
        for (const std::string& call : Dll().TakeUnbalanced()) ADD_FAILURE() << call;
    }
};

// --- exports and ABI ----------------------------------------------------------

TEST_F(DllTest, ExportsResolveByNameAndOrdinalToTheSameAddress) {
    EXPECT_EQ(Dll().ResolutionProblems(), "");
    EXPECT_EQ(Dll().ByOrdinal(7), nullptr);
    // These are forms of the names with the 32-bit stdcall decoration, where @8 stands for eight
    // bytes of arguments. A host asks for the plain names, so the decorated ones must not resolve.
    for (const char* decorated :
         {"_ZRSP_Init@8", "ZRSP_Init@8", "_ZRSP_InputData@12", "ZRSP_Reset@8", "_ZRSP_Init"})
        EXPECT_EQ(Dll().ByName(decorated), nullptr) << decorated;
}

TEST_F(DllTest, FrameInfoHasTheHostsLayout) {
    const size_t p = sizeof(void*);
    const size_t offsets[] = {
        offsetof(FrameInfo, frameLength),   offsetof(FrameInfo, payloadLength),
        offsetof(FrameInfo, mediaType),     offsetof(FrameInfo, frameSubtype),
        offsetof(FrameInfo, encoding),      offsetof(FrameInfo, year),
        offsetof(FrameInfo, month),         offsetof(FrameInfo, day),
        offsetof(FrameInfo, hour),          offsetof(FrameInfo, minute),
        offsetof(FrameInfo, second),        offsetof(FrameInfo, reserved1),
        offsetof(FrameInfo, frameRate),     offsetof(FrameInfo, width),
        offsetof(FrameInfo, height),        offsetof(FrameInfo, reserved2),
        offsetof(FrameInfo, audioChannels), offsetof(FrameInfo, bitsPerSample),
        offsetof(FrameInfo, sampleRate),    offsetof(FrameInfo, sequence),
        offsetof(FrameInfo, extraParam)};
    EXPECT_EQ(offsetof(FrameInfo, frameData), 0u);
    EXPECT_EQ(offsetof(FrameInfo, payloadData), p);
    // Two pointers come first, then 21 four-byte fields without gaps. The message counts fields
    // from 1, so index 0 is field 3.
    for (size_t i = 0; i < 21; ++i) EXPECT_EQ(offsets[i], 2 * p + 4 * i) << "field " << i + 3;
    // Rounds up to a multiple of the pointer size: 100 bytes become 104 with 8-byte pointers, and
    // 92 stay 92 with 4-byte ones.
    EXPECT_EQ(sizeof(FrameInfo), (2 * p + 84 + p - 1) / p * p);  // 64-bit: padded to 104
#if defined(__i386__)
    static_assert(sizeof(FrameInfo) == 92, "the 32-bit record has 92 bytes");
    EXPECT_EQ(offsetof(FrameInfo, extraParam), 88u);
#endif
}

#if defined(__i386__)
extern "C" {
// noinline keeps a real call with its own return sequence for the probe to measure. The weights
// show a wrong argument order: 1, 10, 100 give 321, but reversed they give 123.
__attribute__((noinline)) uint32_t __cdecl CdeclSum(uint32_t a, uint32_t b, uint32_t c) {
    return a + 2 * b + 3 * c;
}
__attribute__((noinline)) uint32_t __stdcall StdcallSum(uint32_t a, uint32_t b, uint32_t c) {
    return a + 2 * b + 3 * c;
}
}

// The probe must see the difference, or a balanced result proves nothing.
TEST_F(DllTest, StackProbeTellsTheCallingConventionsApart) {
    const ProbedCall callerPops = ProbeCall(reinterpret_cast<const void*>(&CdeclSum), {1, 10, 100});
    EXPECT_EQ(callerPops.result, 321u);
    // A cdecl callee leaves its three 4-byte arguments on the stack for the caller to remove,
    // hence 12 bytes. A stdcall callee removes them itself and leaves 0.
    EXPECT_EQ(callerPops.stackDelta, -12);
    const ProbedCall calleePops =
        ProbeCall(reinterpret_cast<const void*>(&StdcallSum), {1, 10, 100});
    EXPECT_EQ(calleePops.result, 321u);
    EXPECT_EQ(calleePops.stackDelta, 0);
}

TEST_F(DllTest, EveryCallGoesThroughTheProbe) {
    const uint64_t before = Dll().probedCalls();
    void* h = Dll().Init(0, 0);
    Dll().InputData(h, "x", 1);
    Dll().GetNextFrame(h);
    Dll().GetNextKeyFrame(h);
    Dll().Reset(h, 1);
    Dll().Free(h);
    // Compared as a difference, because the shared library's counter already holds the calls of
    // earlier tests.
    EXPECT_EQ(Dll().probedCalls() - before, 6u);
}
#endif

// --- the documented answers, through the DLL ------------------------------------

TEST_F(DllTest, NullAndNewHandlesGiveTheDocumentedAnswers) {
    EXPECT_EQ(Dll().Free(nullptr), -1);
    EXPECT_EQ(Dll().InputData(nullptr, "abcd", 4), -1);
    EXPECT_EQ(Dll().GetNextFrame(nullptr), nullptr);
    EXPECT_EQ(Dll().GetNextKeyFrame(nullptr), nullptr);
    EXPECT_EQ(Dll().Reset(nullptr, 0), -1);

    for (const auto& args : {std::pair<int32_t, int32_t>{0, 0}, {-1, 0x7FFFFFFF}, {12345, -2}}) {
        void* h = Dll().Init(args.first, args.second);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Dll().GetNextFrame(h), nullptr);
        EXPECT_EQ(Dll().GetNextKeyFrame(h), nullptr);
        for (int32_t mode : {0, 1, 2, -1}) EXPECT_EQ(Dll().Reset(h, mode), -1);
        // The bytes form a start code, but the length 0 hides them, so the call fails just as the
        // next one does with 12 bytes that hold no code.
        EXPECT_EQ(Dll().InputData(h, "\0\0\1\xFD", 0), -1);
        EXPECT_EQ(Dll().InputData(h, "no code here", 12), -1);
        EXPECT_EQ(Dll().Free(h), 0);
    }
}

TEST_F(DllTest, ResetZeroMakesTheNextChunkChooseItsFormatAnew) {
    const StreamCase four = Format4Case();
    const StreamCase six = Format6Case();
    void* h = Dll().Init(0, 0);
    // 2000 bytes hold the whole first frame, which has a 16-byte header and 100 bytes of payload.
    ASSERT_EQ(Dll().InputData(h, four.stream.data(), 2000), 0);
    EXPECT_NE(Dll().GetNextFrame(h), nullptr);
    EXPECT_EQ(Dll().Reset(h, 0), 0);
    EXPECT_EQ(Dll().GetNextFrame(h), nullptr);
    // Once reset, the handle answers like a new one, for which Reset also gives -1.
    EXPECT_EQ(Dll().Reset(h, 0), -1);
    // The first audio block takes 8 + 16 = 24 bytes, so 100 are enough for a complete frame.
    ASSERT_EQ(Dll().InputData(h, six.stream.data(), 100), 0);
    const FrameInfo* f = Dll().GetNextFrame(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mediaType, ZRSP_MEDIA_AUDIO);
    EXPECT_EQ(f->payloadLength, 16u);
    EXPECT_EQ(Dll().Free(h), 0);
}

// --- streams of every framing -----------------------------------------------------

struct Taken {
    // The pointers in this copy outlive what they point to, so they serve only to measure the
    // distance between them. The bytes to compare are in the two vectors.
    FrameInfo info{};
    Bytes frame;
    Bytes payload;
};

enum class Drain { All, KeyFramesOnly };

struct Chunking {
    const char* name;
    // Random sequences carry state, so every run makes its own and gets the same sizes whatever
    // ran before it.
    std::function<std::function<size_t()>()> make;  // a fresh sequence of chunk sizes
};

std::function<size_t()> Fixed(size_t n) {
    return [n] { return n; };
}

std::function<size_t()> Random(uint32_t seed, size_t large) {
    // The engine is held by a shared pointer, so copies of the std::function draw from one
    // sequence instead of each repeating it.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, large] {
        // About one draw in eight allows a large chunk, the others 1 to 64 bytes. The 1 + keeps
        // the size above 0, a length that InputData refuses.
        const size_t limit = (*rng)() % 8 == 0 ? large : 64;
        return 1 + (*rng)() % limit;
    };
}

// 15, 16 and 17 lie around the 16-byte header, and 1023 shifts by one byte per block against the
// 1024-byte blocks of format 5. SIZE_MAX is cut down to the stream's length when fed.
const Chunking kChunkings[] = {
    {"whole", [] { return Fixed(SIZE_MAX); }},
    {"1", [] { return Fixed(1); }},
    {"2", [] { return Fixed(2); }},
    {"3", [] { return Fixed(3); }},
    {"5", [] { return Fixed(5); }},
    {"15", [] { return Fixed(15); }},
    {"16", [] { return Fixed(16); }},
    {"17", [] { return Fixed(17); }},
    {"1000", [] { return Fixed(1000); }},
    {"1023", [] { return Fixed(1023); }},
    {"4096", [] { return Fixed(4096); }},
    {"65536", [] { return Fixed(65536); }},
    {"random1", [] { return Random(1, 3000); }},
    {"random2", [] { return Random(2, 70000); }},
};

void TakeAll(void* h, Drain drain, std::vector<Taken>* out) {
    // Takes frames until null, copying each at once, since the chunk it may point into is released
    // after the next input call.
    for (;;) {
        const FrameInfo* f = drain == Drain::All ? Dll().GetNextFrame(h) : Dll().GetNextKeyFrame(h);
        if (!f) return;
        Taken t;
        t.info = *f;
        if (f->frameData) t.frame.assign(f->frameData, f->frameData + f->frameLength);
        if (f->payloadData) t.payload.assign(f->payloadData, f->payloadData + f->payloadLength);
        out->push_back(std::move(t));
    }
}

// Each chunk is a guarded copy that is released right after the next input
// call, so a frame left pointing into an old chunk, or a read past a chunk's
// end, faults.
std::vector<Taken> FeedThroughDll(const StreamCase& c, const Chunking& chunking, Drain drain) {
    std::vector<Taken> frames;
    void* h = Dll().Init(0, 0);
    EXPECT_NE(h, nullptr);
    if (!h) return frames;
    auto next = chunking.make();
    std::unique_ptr<GuardedBuffer> previous;
    size_t offset = 0;
    while (offset < c.stream.size()) {
        size_t n = next();
        // The first chunk must hold a start code the parser can recognise, or InputData returns
        // -1. With single-byte chunks, a stream that opens with a four-byte code starts with 4
        // bytes and goes on with 1.
        if (offset == 0) n = std::max(n, c.detectableEnd);
        n = std::min(n, c.stream.size() - offset);
        auto chunk = std::make_unique<GuardedBuffer>(c.stream.data() + offset, n);
        const int32_t result = Dll().InputData(h, chunk->data(), static_cast<uint32_t>(n));
        if (result != 0) {
            ADD_FAILURE() << "ZRSP_InputData returned " << result << " at offset " << offset;
            break;
        }
        // Frees the chunk before this one, now that the parser has been given newer data. The last
        // chunk lives until the function returns, after Free.
        previous = std::move(chunk);
        TakeAll(h, drain, &frames);
        offset += n;
    }
    EXPECT_EQ(Dll().Free(h), 0);
    return frames;
}

void ExpectFrames(const std::vector<ExpectedFrame>& want, const std::vector<Taken>& got) {
    EXPECT_EQ(got.size(), want.size());
    // Stops at the shorter list, so a wrong count still shows which of the common frames differ.
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        const std::string difference =
            CompareFrame(want[i], got[i].info, got[i].frame, got[i].payload);
        EXPECT_EQ(difference, "") << "frame " << i;
    }
}

const std::vector<StreamCase>& Cases() {
    // The test parameters are indexes into this list, so its order and length must agree with
    // AllParams.
    static const std::vector<StreamCase> cases = {Format4Case(), Format6Case(),
                                                  Format3Case(), Format1Case(),
                                                  Format5Case(), Format4SampleCase()};
    return cases;
}

struct StreamParam {
    size_t streamCase;
    size_t chunking;
};

class DllStreamTest : public DllTest, public ::testing::WithParamInterface<StreamParam> {};

TEST_P(DllStreamTest, EveryFrameArrivesWithItsFieldsAndBytes) {
    const StreamCase& c = Cases()[GetParam().streamCase];
    ExpectFrames(c.frames, FeedThroughDll(c, kChunkings[GetParam().chunking], Drain::All));
}

TEST_P(DllStreamTest, KeyFrameHostGetsEveryKeyFrame) {
    const StreamCase& c = Cases()[GetParam().streamCase];
    std::vector<ExpectedFrame> keys;
    for (const ExpectedFrame& e : c.frames) {
        // One frame of format 3 has no defined subtype, so it cannot be said whether this call
        // should return it, and that stream is skipped here.
        if (!(e.fields & kFrameSubtype)) GTEST_SKIP() << "a frame without a defined subtype";
        if (e.values.frameSubtype == ZRSP_SUBTYPE_KEY) keys.push_back(e);
    }
    ExpectFrames(keys, FeedThroughDll(c, kChunkings[GetParam().chunking], Drain::KeyFramesOnly));
}

std::vector<StreamParam> AllParams() {
    std::vector<StreamParam> params;
    // The 6 is the number of entries in Cases(). A larger number would index past its end.
    for (size_t s = 0; s < 6; ++s)
        for (size_t k = 0; k < sizeof kChunkings / sizeof kChunkings[0]; ++k)
            params.push_back({s, k});
    return params;
}

INSTANTIATE_TEST_SUITE_P(AllFramings, DllStreamTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<StreamParam>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // such as format4_chunks_16, which binds the names of cases and
                             // chunkings too.
                             return Cases()[info.param.streamCase].name + "_chunks_" +
                                    kChunkings[info.param.chunking].name;
                         });

}  // namespace
