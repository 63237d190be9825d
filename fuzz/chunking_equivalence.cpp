#include "chunking_equivalence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZrStreamParser.h"
#include "api/format_table.h"
#include "core/limits.h"
#include "fault_report.h"
#include "frame_checks.h"

namespace zrsp_fuzz {

namespace {

// Whole-stream runs stay far below every capacity and carry-over limit, and
// chunks below the timestamped block parser's own buffer less one audio frame.
constexpr size_t kMaxStream = 100000;
constexpr size_t kMaxChunk = 60000;

struct Frame {
    FrameInfo info;
    std::vector<uint8_t> frame, payload;
};

void TakeAll(void* handle, std::vector<Frame>* out) {
    while (const FrameInfo* f = ZRSP_GetNextFrame(handle)) {
        Frame t;
        t.info = *f;
        // Damaged frames make a stream incomparable (see below), and they may
        // overlap: their bytes are not kept.
        if (f->frameData && f->payloadLength)
            t.frame.assign(f->frameData, f->frameData + f->frameLength);
        if (f->payloadLength) t.payload.assign(f->payloadData, f->payloadData + f->payloadLength);
        out->push_back(std::move(t));
    }
}

// Each chunk is its own allocation, released after the next input call.
class ChunkFeeder {
public:
    explicit ChunkFeeder(void* handle) : handle_(handle) {}
    ~ChunkFeeder() { std::free(last_); }
    void Feed(const uint8_t* p, size_t n, std::vector<Frame>* out) {
        uint8_t* chunk = static_cast<uint8_t*>(std::malloc(n));
        std::memcpy(chunk, p, n);
        ZRSP_InputData(handle_, chunk, static_cast<uint32_t>(n));
        std::free(last_);
        last_ = chunk;
        TakeAll(handle_, out);
    }

private:
    void* handle_;
    uint8_t* last_ = nullptr;
};

std::vector<Frame> Run(const std::vector<uint8_t>& prime, const uint8_t* stream, size_t size,
                       const std::vector<size_t>* chunkSizes) {
    std::vector<Frame> frames;
    void* handle = ZRSP_Init(0, 0);
    if (!handle) return frames;
    {
        ChunkFeeder feeder(handle);
        if (!prime.empty()) feeder.Feed(prime.data(), prime.size(), &frames);
        size_t offset = 0, k = 0;
        while (offset < size) {
            size_t n = size - offset;
            if (chunkSizes)
                n = std::min(n, std::min((*chunkSizes)[k++ % chunkSizes->size()], kMaxChunk));
            feeder.Feed(stream + offset, n, &frames);
            offset += n;
        }
        ZRSP_Free(handle);
    }
    return frames;
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t Le16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }

// Format 1: a video object start code that the backward search of one VOP
// may see and another chunking hides (it lies before a cut that comes
// between it and the VOP, so it would end a frame before that frame begins).
bool ElementaryStreamIsPlain(const std::vector<uint8_t>& s) {
    std::vector<size_t> cuts;  // start codes that cut: VOP and audio
    uint32_t code = 0xFFFFFFFFu;
    for (size_t i = 0; i < s.size(); ++i) {
        code = code << 8 | s[i];
        if (code == 0x1B6 || code == 0x1F0) {
            cuts.push_back(i - 3);
            code = 0xFFFFFFFFu;
        }
    }
    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t vop = cuts[k];
        if (Be32(&s[vop]) != 0x1B6) continue;
        for (size_t back = 3; back <= 44 && back <= vop; ++back) {
            if (Be32(&s[vop - back]) != 0x100) continue;
            if (k > 0 && cuts[k - 1] >= vop - back) return false;
            break;
        }
    }
    return true;
}

// A frame whose start code is followed by fewer than this many bytes of the
// stream depends on the chunking. Fed whole, the successor check of the frame
// before it consumes that start code, and with fewer than the scan minimum
// left the engine holds only the bytes behind the code, so the frame is never
// found. Fed in chunks, that check may meet the end of a chunk instead, and
// the next call reads the start code afresh: the frame is then parsed (the
// header too long to carry over gives the all-zero record). Either way it is
// the last frame of the stream; such frames are not compared.
constexpr size_t kSettled = 4 + zrsp::kScanMinimum;

bool StartsSettled(size_t at, size_t size) { return at + kSettled <= size; }

// Format 5: blocks and audio frames back to back. A break in the block
// numbers (a gap or a step back; all bits set is followed by 0) and a damaged
// audio frame (an empty one counts as such) drop only the frame in progress,
// whichever input call brings them, and no block but the priming one starts
// from nothing, so every such stream is compared. `settledAudio` counts the
// audio frames that begin settled.
bool TimedBlocksComparable(const uint8_t* s, size_t size, size_t* settledAudio) {
    size_t i = 0;
    *settledAudio = 0;
    while (i + 16 <= size) {
        const uint32_t code = Be32(s + i);
        if (code == 0x1F2) {
            i += 1040;
        } else if (code == 0x1F0) {
            if (StartsSettled(i, size)) ++*settledAudio;
            i += 16 + Le16(s + i + 6);
        } else {
            return false;
        }
    }
    // What follows the last whole item must begin a frame start, or the
    // successor check damages that item, and whether it does depends on
    // where a chunk ends.
    static const uint8_t kStarts[2][4] = {{0, 0, 1, 0xF2}, {0, 0, 1, 0xF0}};
    const size_t tail = std::min<size_t>(size > i ? size - i : 0, 4);
    return tail == 0 || std::memcmp(s + i, kStarts[0], tail) == 0 ||
           std::memcmp(s + i, kStarts[1], tail) == 0;
}

// Format 5: audio frames that do not begin settled come last (no video block
// behind them is complete), and are left out.
void DropUnsettledAudio(size_t settledAudio, std::vector<Frame>* frames) {
    std::vector<Frame> kept;
    size_t audio = 0;
    for (Frame& f : *frames)
        if (f.info.mediaType != 2 || audio++ < settledAudio) kept.push_back(std::move(f));
    frames->swap(kept);
}

// Formats 3, 4 and 6 without damage fed whole: the priming frame's successor
// check passed, so the stream begins with a start code, and every frame is
// followed by the next one. How many of the frames fed whole, the priming
// frame first, begin settled; `tailOpen` when a frame may begin behind them
// that does not.
size_t SettledFrameCount(const std::vector<Frame>& whole, size_t size, bool* tailOpen) {
    size_t at = 0;  // where the next frame begins
    size_t n = whole.empty() ? 0 : 1;
    for (; n < whole.size() && StartsSettled(at, size); ++n)
        at += static_cast<size_t>(whole[n].info.payloadData - whole[n].info.frameData) +
              whole[n].info.payloadLength;
    *tailOpen = !StartsSettled(at, size);
    return n;
}

bool HasDamage(const std::vector<Frame>& frames) {
    for (const Frame& f : frames)
        if (!f.info.frameData || f.info.payloadLength == 0) return true;
    return false;
}

// The fields a frame of this kind always receives, whatever record it got.
bool SameDefinedFields(int32_t format, const FrameInfo& a, const FrameInfo& b) {
    if (a.mediaType != b.mediaType || a.frameLength != b.frameLength ||
        a.payloadLength != b.payloadLength || a.frameSubtype != b.frameSubtype ||
        a.encoding != b.encoding)
        return false;
    if (a.mediaType == 2)
        return a.audioChannels == b.audioChannels && a.bitsPerSample == b.bitsPerSample &&
               a.sampleRate == b.sampleRate;
    if (a.mediaType == 1 && a.frameSubtype == 0) {
        if (format == 4 || format == 6)
            return a.frameRate == b.frameRate && a.width == b.width && a.height == b.height &&
                   a.sequence == b.sequence && a.extraParam == b.extraParam;
        if (format == 5)
            return a.frameRate == b.frameRate && a.width == b.width && a.height == b.height &&
                   a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
                   a.minute == b.minute && a.second == b.second;
    }
    return true;
}

}  // namespace

void CompareChunkings(int32_t format, const std::vector<uint8_t>& prime, const uint8_t* stream,
                      size_t size, const std::vector<size_t>& chunkSizes) {
    if (chunkSizes.empty() || size == 0 || size > kMaxStream) return;
    if (format == 1) {
        std::vector<uint8_t> all(prime);
        all.insert(all.end(), stream, stream + size);
        if (!ElementaryStreamIsPlain(all)) return;
    }
    size_t settledAudio = 0;
    if (format == 5 && !TimedBlocksComparable(stream, size, &settledAudio)) return;

    // Length-framed formats (3, 4, 6: nothing held at the end of the input)
    // may keep an unsettled tail; the splitters must agree frame for frame.
    const zrsp::FormatDescriptor* row = zrsp::FindFormat(static_cast<zrsp::FormatId>(format));
    const bool framed = row && row->inputEnd == zrsp::InputEnd::kNothingHeld;
    std::vector<Frame> whole = Run(prime, stream, size, nullptr);
    if (framed && HasDamage(whole)) return;
    std::vector<Frame> chunked = Run(prime, stream, size, &chunkSizes);

    size_t compared = whole.size();
    if (framed) {
        // Frames behind the settled ones are not compared; without any to
        // follow, both feedings must end with the same frame.
        bool tailOpen = false;
        compared = SettledFrameCount(whole, size, &tailOpen);
        const bool sameCount =
            tailOpen ? chunked.size() >= compared : chunked.size() == whole.size();
        if (!sameCount)
            Fault("format %d: %zu frames fed whole, %zu fed in chunks (%zu compared)", format,
                  whole.size(), chunked.size(), compared);
        compared = std::min(compared, chunked.size());
    } else {
        if (format == 5) {
            DropUnsettledAudio(settledAudio, &whole);
            DropUnsettledAudio(settledAudio, &chunked);
            compared = whole.size();
        }
        if (whole.size() != chunked.size())
            Fault("format %d: %zu frames fed whole, %zu fed in chunks", format, whole.size(),
                  chunked.size());
    }
    for (size_t i = 0; i < compared && i < chunked.size(); ++i) {
        if (!SameDefinedFields(format, whole[i].info, chunked[i].info))
            Fault("format %d: frame %zu differs between whole and chunked feeding", format, i);
        if (whole[i].frame != chunked[i].frame || whole[i].payload != chunked[i].payload)
            Fault("format %d: bytes of frame %zu differ between whole and chunked feeding", format,
                  i);
    }
}

}  // namespace zrsp_fuzz
