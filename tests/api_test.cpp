// The six exports as a host sees them: handles, detection, resets, lifetimes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZrStreamParser.h"
#include "host_feeder.h"
#include "stream_builder.h"

using namespace zrsp_test;

namespace {

// `missing` must not exceed the size of b, as the subtraction is unsigned and would wrap.
Bytes Truncated(Bytes b, size_t missing) {
    b.resize(b.size() - missing);
    return b;
}

// Three format 4 frames that end exactly at the chunk's end.
Bytes Format4Exact() {
    // The key frame takes 16 + 40 bytes and each other frame 8 + 30, so the frames start at 0, 56
    // and 94 and the stream is 132 bytes long.
    Bytes s;
    AppendKeyFrame(&s, 0x1FD, 7, 0xE5, 44, 36, Filler(40, 1));
    AppendOtherFrame(&s, 0x1FC, Filler(30, 2));
    AppendOtherFrame(&s, 0x1FC, Filler(30, 3));
    return s;
}

// Two complete frames and a third that still misses 10 payload bytes.
Bytes Format4Stream() { return Truncated(Format4Exact(), 10); }

// Three audio frames of 8 + 20 bytes, cut from 84 to 74 bytes, so that two are complete and the
// third misses 10.
Bytes Format6Stream() {
    Bytes s;
    AppendAudio4(&s, 7, 2, Filler(20, 4));
    AppendAudio4(&s, 7, 2, Filler(20, 5));
    AppendAudio4(&s, 7, 2, Filler(20, 6));
    return Truncated(s, 10);
}

// Frees the handle even when a failed ASSERT leaves the test early. It must not be copied, since
// both copies would free the same handle.
struct Handle {
    void* h = ZRSP_Init(0, 0);
    ~Handle() { ZRSP_Free(h); }
    int32_t Input(const Bytes& b) {
        return ZRSP_InputData(h, b.data(), static_cast<uint32_t>(b.size()));
    }
    // Empties the queue and returns the records themselves, not copies, so look at them before the
    // next input.
    std::vector<const FrameInfo*> TakeAll() {
        std::vector<const FrameInfo*> out;
        while (const FrameInfo* f = ZRSP_GetNextFrame(h)) out.push_back(f);
        return out;
    }
};

}  // namespace

// Exports that return a number answer -1 and those that return a frame answer null, whatever the
// reset mode.
TEST(Api, NullHandleAnswers) {
    const uint8_t byte = 0;
    EXPECT_EQ(ZRSP_Free(nullptr), -1);
    EXPECT_EQ(ZRSP_InputData(nullptr, &byte, 1), -1);
    EXPECT_EQ(ZRSP_GetNextFrame(nullptr), nullptr);
    EXPECT_EQ(ZRSP_GetNextKeyFrame(nullptr), nullptr);
    for (int32_t mode : {0, 1, 2, -1}) EXPECT_EQ(ZRSP_Reset(nullptr, mode), -1);
}

TEST(Api, NewHandleHasNoFormat) {
    // The two arguments may hold any value, extremes included; the new handle behaves the same.
    for (auto args : {std::pair<int32_t, int32_t>{0, 0}, {-1, 12345}, {INT32_MIN, INT32_MAX}}) {
        void* h = ZRSP_Init(args.first, args.second);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ZRSP_GetNextFrame(h), nullptr);
        EXPECT_EQ(ZRSP_GetNextKeyFrame(h), nullptr);
        // A reset answers -1 as long as no format is decided, so later tests use it to probe for
        // that state.
        for (int32_t mode : {0, 1, 2, 7}) EXPECT_EQ(ZRSP_Reset(h, mode), -1);
        EXPECT_EQ(ZRSP_Free(h), 0);
    }
}

TEST(Api, EmptyOrNullFirstChunkIsRefusedAndNothingIsKept) {
    Handle h;
    const uint8_t bytes[] = {0, 0, 1, 0xFD};
    // The pointer leads to a start code, yet with length 0 the call must be refused.
    EXPECT_EQ(ZRSP_InputData(h.h, bytes, 0), -1);
    EXPECT_EQ(ZRSP_InputData(h.h, nullptr, 100), -1);
    EXPECT_EQ(ZRSP_InputData(h.h, nullptr, 0), -1);
    EXPECT_EQ(ZRSP_Reset(h.h, 1), -1);  // still without a format
}

TEST(Api, FailedDetectionDropsTheChunkAndTheNextIsExaminedAlone) {
    Handle h;
    // Filler holds no 0x00 or 0x01, hence no start code to detect.
    EXPECT_EQ(h.Input(Filler(5000)), -1);
    EXPECT_EQ(ZRSP_Reset(h.h, 1), -1);
    EXPECT_EQ(h.Input(Format4Stream()), 0);
    const auto frames = h.TakeAll();
    // Two, because the third frame still lacks 10 bytes. The width of 352 below is the header byte
    // 44 times 8.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->frameSubtype, 0);
    EXPECT_EQ(frames[0]->width, 352);
    EXPECT_EQ(frames[1]->payloadLength, 30u);
}

TEST(Api, FramesPointIntoTheHostChunkWhenNothingWasHeld) {
    Handle h;
    // Must outlive the frames, whose pointers lead into this vector rather than into a copy.
    const Bytes s = Format4Stream();
    ASSERT_EQ(h.Input(s), 0);
    const auto frames = h.TakeAll();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->frameData, s.data());
    // The key frame's payload follows its 16-byte header, and the second frame starts at 16 + 40 =
    // 56.
    EXPECT_EQ(frames[0]->payloadData, s.data() + 16);
    EXPECT_EQ(frames[1]->frameData, s.data() + 56);
}

TEST(Api, NullOrEmptyInputAfterDetection) {
    Handle h;
    ASSERT_EQ(h.Input(Format4Stream()), 0);
    const uint8_t byte = 0;
    // Both calls have one valid argument, so pointer and length are each checked on their own.
    EXPECT_EQ(ZRSP_InputData(h.h, nullptr, 10), -1);
    EXPECT_EQ(ZRSP_InputData(h.h, &byte, 0), -1);
    // A refused call leaves the waiting frames in place.
    EXPECT_EQ(h.TakeAll().size(), 2u);
}

TEST(Api, FramesNotTakenBeforeTheNextInputAreNeverHandedOut) {
    Handle h;
    ASSERT_EQ(h.Input(Format4Stream()), 0);
    ASSERT_NE(ZRSP_GetNextFrame(h.h), nullptr);  // one of two taken
    // Same length and seed as the third frame of Format4Exact, so its last 10 bytes are exactly
    // those Format4Stream cut off.
    const Bytes third = Filler(30, 3);
    Bytes more(third.end() - 10, third.end());  // completes the third frame
    AppendOtherFrame(&more, 0x1FA, Filler(30, 9));
    ASSERT_EQ(h.Input(more), 0);
    const auto frames = h.TakeAll();
    ASSERT_EQ(frames.size(), 2u);  // the second frame, not taken, is gone
    // The payload arrived as 20 bytes in the first chunk and 10 in the second, and must come out
    // joined.
    EXPECT_EQ(Bytes(frames[0]->payloadData, frames[0]->payloadData + 30), third);
    // Code 0x1FC is reported as encoding 2 and 0x1FA as encoding 1, which tells the completed
    // frame from the new one.
    EXPECT_EQ(frames[0]->encoding, 2);
    EXPECT_EQ(frames[1]->encoding, 1);
}

TEST(Api, ResetModeOneDropsWaitingFramesAndKeepsTheFormat) {
    Handle h;
    ASSERT_EQ(h.Input(Format4Stream()), 0);
    const FrameInfo* taken = ZRSP_GetNextFrame(h.h);
    ASSERT_NE(taken, nullptr);
    const FrameInfo copy = *taken;
    EXPECT_EQ(ZRSP_Reset(h.h, 1), 0);
    EXPECT_EQ(ZRSP_GetNextFrame(h.h), nullptr);
    EXPECT_EQ(std::memcmp(&copy, taken, zrsp_test::kFrameInfoFieldBytes),
              0);  // records are not written by a reset
    // Same parser: a format 6 looking chunk is parsed as format 4 would.
    EXPECT_EQ(h.Input(Format6Stream()), 0);
    EXPECT_EQ(h.TakeAll().size(), 2u);
}

TEST(Api, ResetModeZeroDetectsAnew) {
    Handle h;
    ASSERT_EQ(h.Input(Format4Stream()), 0);
    EXPECT_EQ(ZRSP_Reset(h.h, 0), 0);
    EXPECT_EQ(ZRSP_GetNextFrame(h.h), nullptr);
    EXPECT_EQ(ZRSP_GetNextKeyFrame(h.h), nullptr);
    // The first reset has already dropped the format, so a second one finds none, whatever its
    // mode.
    EXPECT_EQ(ZRSP_Reset(h.h, 0), -1);
    EXPECT_EQ(ZRSP_Reset(h.h, 1), -1);
    // A chunk without any known code: detection fails and the old parser is gone.
    EXPECT_EQ(h.Input(Filler(100)), -1);
    EXPECT_EQ(h.Input(Format6Stream()), 0);
    const auto frames = h.TakeAll();
    ASSERT_EQ(frames.size(), 2u);
    // The chunk that the mode 1 test feeds to the kept parser is now detected by itself and gives
    // audio frames.
    EXPECT_EQ(frames[0]->mediaType, ZRSP_MEDIA_AUDIO);
}

TEST(Api, ResetModeTwoStopsParsingUntilAnotherReset) {
    Handle h;
    // Uses the exact stream so that no unfinished frame is carried over and each count is a plain
    // 3.
    ASSERT_EQ(h.Input(Format4Exact()), 0);
    EXPECT_EQ(ZRSP_Reset(h.h, 2), 0);
    EXPECT_EQ(h.TakeAll().size(), 3u);  // still waiting frames can be taken
    // While stopped, input is still answered with 0 but yields no frame.
    EXPECT_EQ(h.Input(Format4Exact()), 0);
    EXPECT_TRUE(h.TakeAll().empty());
    // A mode other than 0, 1 and 2 resumes parsing as well. The 3 frames below come from the new
    // chunk alone; what was fed while stopped does not turn up later.
    EXPECT_EQ(ZRSP_Reset(h.h, 5), 0);
    EXPECT_EQ(h.Input(Format4Exact()), 0);
    EXPECT_EQ(h.TakeAll().size(), 3u);
}

TEST(Api, TakenRecordsStayUnchangedUntilTheNextInput) {
    Handle h;
    ASSERT_EQ(h.Input(Format4Stream()), 0);
    const FrameInfo* first = ZRSP_GetNextFrame(h.h);
    ASSERT_NE(first, nullptr);
    const FrameInfo copy = *first;
    const FrameInfo* second = ZRSP_GetNextFrame(h.h);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(ZRSP_GetNextFrame(h.h), nullptr);
    EXPECT_EQ(std::memcmp(&copy, first, zrsp_test::kFrameInfoFieldBytes), 0);
    EXPECT_EQ(first->reserved1, 0);
    EXPECT_EQ(first->reserved2, 0);
}

TEST(Api, FreeReleasesWaitingFramesAndARestartedParser) {
    // Run under the sanitizer or valgrind builds, a leak here fails the run.
    void* h = ZRSP_Init(0, 0);
    const Bytes exact = Format4Exact();
    // Nothing is taken here: the handle is freed with three frames still waiting.
    ASSERT_EQ(ZRSP_InputData(h, exact.data(), static_cast<uint32_t>(exact.size())), 0);
    EXPECT_EQ(ZRSP_Free(h), 0);
    h = ZRSP_Init(0, 0);
    const Bytes s = Format4Stream();  // leaves a frame pending
    ASSERT_EQ(ZRSP_InputData(h, s.data(), static_cast<uint32_t>(s.size())), 0);
    // Mode 0 drops a parser that holds two waiting frames and part of a third, then the handle is
    // freed without a new format.
    ASSERT_EQ(ZRSP_Reset(h, 0), 0);
    EXPECT_EQ(ZRSP_Free(h), 0);
}

TEST(Api, KeyFrameExportSkipsOtherFrames) {
    Handle h;
    Bytes s;
    AppendOtherFrame(&s, 0x1FA, Filler(20, 1));
    AppendKeyFrame(&s, 0x1FB, 1, 0x19, 10, 10, Filler(20, 2));
    AppendOtherFrame(&s, 0x1FA, Filler(20, 3));
    AppendOtherFrame(&s, 0x1FA, Filler(20, 4));
    ASSERT_EQ(h.Input(s), 0);
    // Passes over the frame in front of the key frame, which is lost by that.
    const FrameInfo* key = ZRSP_GetNextKeyFrame(h.h);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->frameSubtype, 0);
    EXPECT_EQ(key->encoding, 1);
    // The search finds no further key frame and uses up the last two frames, so the plain export
    // has nothing left either.
    EXPECT_EQ(ZRSP_GetNextKeyFrame(h.h), nullptr);  // the non-key rest is skipped
    EXPECT_EQ(ZRSP_GetNextFrame(h.h), nullptr);
}

// The limits the public header promises: held bytes plus a chunk up to
// ZRSP_MAX_CHUNK (format 5: ZRSP_MAX_BLOCK_CHUNK) are taken, one byte more
// and the chunk is dropped with what was held, the call still returning 0.
TEST(Api, TheLargestChunksAreTheOnesTheHeaderStates) {
    struct Case {
        const char* name;
        uint32_t limit;
        Bytes stream;  // whole frames, 4096 + limit + 1 bytes and more
    };
    Bytes format4;
    while (format4.size() <= ZRSP_MAX_CHUNK + 8192) AppendOtherFrame(&format4, 0x1FC, Filler(1000));
    Bytes format5;
    Bytes payload = {0, 0, 1, 0xB6};
    payload.resize(1024, 0x40);
    for (uint32_t n = 1; format5.size() <= ZRSP_MAX_BLOCK_CHUNK + 8192; ++n) {
        BlockHeader h;
        h.sequence = n;
        AppendVideoBlock(&format5, h, payload.data());
    }
    const Case cases[] = {{"format 4", ZRSP_MAX_CHUNK, format4},
                          {"format 5", ZRSP_MAX_BLOCK_CHUNK, format5}};
    for (const Case& c : cases) {
        for (uint32_t extra : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << extra << " byte beyond");
            // Detection, then a reset: nothing held, the format kept. Ten
            // bytes held, then a chunk that brings the total to the limit.
            void* h = ZRSP_Init(0, 0);
            ASSERT_EQ(ZRSP_InputData(h, c.stream.data(), 4096), 0);
            while (ZRSP_GetNextFrame(h)) {
            }
            ASSERT_EQ(ZRSP_Reset(h, 1), 0);
            const uint32_t held = 10;
            const uint8_t* rest = c.stream.data() + 4096;
            ASSERT_EQ(ZRSP_InputData(h, rest, held), 0);
            ASSERT_EQ(ZRSP_InputData(h, rest + held, c.limit - held + extra), 0);
            int frames = 0;
            while (ZRSP_GetNextFrame(h)) ++frames;
            if (extra == 0)
                EXPECT_GT(frames, 100);
            else
                EXPECT_EQ(frames, 0);
            ZRSP_Free(h);
        }
    }
}
