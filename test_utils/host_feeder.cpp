/*
 * Pushes a byte stream through a handle in chunks whose sizes a chunker picks, and collects copies
 * of the frames that come out. Feed alternates one input call with one draining by TakeFrames,
 * while guarded buffers hold the chunks; FeedNew adds the life of a new handle around it. The
 * describing functions turn records into text, which serves both comparison and failure messages.
 */
#include "host_feeder.h"

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

#include "guarded_buffer.h"

namespace zrsp_test {

// The largest size_t, which Feed cuts down to the bytes left, so a single call takes everything.
Chunker WholeStream() {
    return [](size_t) { return static_cast<size_t>(-1); };
}

Chunker FixedChunks(size_t size) {
    return [size](size_t) { return size; };
}

// Copies of the returned chunker share one generator and advance it together. A second run with
// the same chunker therefore gets other sizes; a new one with the same seed starts over.
Chunker RandomChunks(uint32_t seed, size_t maxSize) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, maxSize](size_t) {
        // Mostly small chunks, with now and then a large one.
        std::uniform_int_distribution<size_t> pick(0, 9);
        // One draw in ten may reach maxSize, the others stop at 64. The lower bound of 1 keeps
        // Feed moving, so maxSize must be at least 1.
        const size_t limit = pick(*rng) == 0 ? maxSize : std::min<size_t>(maxSize, 64);
        return std::uniform_int_distribution<size_t>(1, limit)(*rng);
    };
}

// 15, 16 and 17 lie around the 16 bytes of a start code with a 12-byte header. The random chunkers
// are seeded afresh on each call.
std::vector<NamedChunker> StandardChunkings() {
    return {
        {"whole", WholeStream()},
        {"1", FixedChunks(1)},
        {"2", FixedChunks(2)},
        {"3", FixedChunks(3)},
        {"5", FixedChunks(5)},
        {"15", FixedChunks(15)},
        {"16", FixedChunks(16)},
        {"17", FixedChunks(17)},
        {"1000", FixedChunks(1000)},
        {"4096", FixedChunks(4096)},
        {"65536", FixedChunks(65536)},
        {"1MiB", FixedChunks(1 << 20)},
        {"random1", RandomChunks(1, 3000)},
        {"random2", RandomChunks(2, 70000)},
    };
}

// Drains until the handle returns null. The bytes are copied at once, because the pointers kept in
// `info` may not outlive the next calls.
void TakeFrames(void* handle, Drain drain, size_t callIndex, std::vector<TakenFrame>* out) {
    if (drain == Drain::None) return;
    for (;;) {
        const FrameInfo* f =
            drain == Drain::All ? ZRSP_GetNextFrame(handle) : ZRSP_GetNextKeyFrame(handle);
        if (!f) return;
        TakenFrame t;
        t.info = *f;
        t.afterCall = callIndex;
        if (f->frameData) t.frame.assign(f->frameData, f->frameData + f->frameLength);
        if (f->payloadData && f->payloadLength)
            t.payload.assign(f->payloadData, f->payloadData + f->payloadLength);
        out->push_back(std::move(t));
    }
}

FeedResult Feed(void* handle, const Bytes& stream, const Chunker& chunker, Drain drain,
                size_t firstChunk) {
    FeedResult result;
    std::unique_ptr<GuardedBuffer> previous;
    size_t offset = 0;
    size_t call = 0;
    while (offset < stream.size()) {
        // Only the first call is raised: with one-byte chunks and a firstChunk of 4096, the calls
        // carry 4096, 1, 1 and so on.
        const size_t wanted = call == 0 ? std::max(chunker(offset), firstChunk) : chunker(offset);
        const size_t n = std::min(wanted, stream.size() - offset);
        auto chunk = std::make_unique<GuardedBuffer>(stream.data() + offset, n);
        result.results.push_back(ZRSP_InputData(handle, chunk->data(), static_cast<uint32_t>(n)));
        // The current chunk has to stay mapped through TakeFrames, as frames may point into it.
        previous = std::move(chunk);  // the chunk before is unmapped here
        TakeFrames(handle, drain, call, &result.frames);
        offset += n;
        ++call;
    }
    return result;
}

FeedResult FeedNew(const Bytes& stream, const Chunker& chunker, Drain drain, size_t firstChunk) {
    void* handle = ZRSP_Init(0, 0);
    FeedResult r = Feed(handle, stream, chunker, drain, firstChunk);
    ZRSP_Free(handle);
    return r;
}

std::string Describe(const FrameInfo& f) {
    std::ostringstream s;
    s << "{frameLength " << f.frameLength << ", payloadLength " << f.payloadLength << ", mediaType "
      << f.mediaType << ", frameSubtype " << f.frameSubtype << ", encoding " << f.encoding
      << ", date " << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute
      << ":" << f.second << ", frameRate " << f.frameRate << ", size " << f.width << "x" << f.height
      << ", audio " << f.audioChannels << "/" << f.bitsPerSample << "/" << f.sampleRate
      << ", sequence " << f.sequence << ", extraParam " << f.extraParam << ", reserved "
      << f.reserved1 << "/" << f.reserved2 << "}";
    return s.str();
}

// Compares the records through their text, so a field missing from Describe would go unnoticed.
// `afterCall` is left out, which lets runs with different chunkings match.
std::string DescribeDifference(const TakenFrame& a, const TakenFrame& b) {
    FrameInfo x = a.info, y = b.info;
    x.frameData = y.frameData = nullptr;
    x.payloadData = y.payloadData = nullptr;
    if (Describe(x) != Describe(y)) return Describe(x) + " vs " + Describe(y);
    if (a.frame != b.frame) return "frame bytes differ";
    if (a.payload != b.payload) return "payload bytes differ";
    return "";
}

}  // namespace zrsp_test
