// Drives a handle as a careful host would and records what it hands out.
//
// Each chunk is a fresh guarded copy (its end against an unreadable page); the
// previous chunk is unmapped right after the next input call, before that
// call's frames are read, so a frame left pointing into an old chunk faults.
// Every frame is read whole: frameLength bytes at frameData (where not null)
// and payloadLength bytes at payloadData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZrStreamParser.h"

namespace zrsp_test {

using Bytes = std::vector<uint8_t>;

// The bytes of a record's 23 fields. A 64-bit record ends in 4 bytes of
// padding that a copy need not keep, so records are compared over these.
constexpr size_t kFrameInfoFieldBytes = offsetof(FrameInfo, extraParam) + sizeof(int32_t);

struct TakenFrame {
    FrameInfo info{};      // as handed out; pointers are only valid at the time
    Bytes frame;           // frameLength bytes at frameData (empty when null)
    Bytes payload;         // payloadLength bytes at payloadData
    size_t afterCall = 0;  // index of the input call after which it was taken
};

// Size of the next chunk given the offset reached so far (never 0).
using Chunker = std::function<size_t(size_t offset)>;

Chunker WholeStream();
Chunker FixedChunks(size_t size);
Chunker RandomChunks(uint32_t seed, size_t maxSize);
// A readable description of a chunker for test names and failure messages.
struct NamedChunker {
    std::string name;
    Chunker next;
};
std::vector<NamedChunker> StandardChunkings();

enum class Drain { All, KeyFramesOnly, None };

struct FeedResult {
    std::vector<TakenFrame> frames;
    std::vector<int32_t> results;  // ZRSP_InputData result per call
};

// Feeds `stream` into `handle` in chunks and takes frames after each call.
// The first chunk is at least `firstChunk` bytes: a handle without a format
// decides it from its first chunk alone, as a host's first read would.
FeedResult Feed(void* handle, const Bytes& stream, const Chunker& chunker, Drain drain = Drain::All,
                size_t firstChunk = 0);
// The same with a new handle that is freed afterwards; its first chunk holds
// 4096 bytes (or the whole stream), the rest follows the chunker.
constexpr size_t kDetectionChunk = 4096;
FeedResult FeedNew(const Bytes& stream, const Chunker& chunker, Drain drain = Drain::All,
                   size_t firstChunk = kDetectionChunk);

// Takes the frames waiting now, reading each one whole.
void TakeFrames(void* handle, Drain drain, size_t callIndex, std::vector<TakenFrame>* out);

// Fields and bytes of two frames, pointers left out; "" when equal.
std::string DescribeDifference(const TakenFrame& a, const TakenFrame& b);
std::string Describe(const FrameInfo& f);

}  // namespace zrsp_test
