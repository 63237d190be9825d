#include "script_runner.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "ZrStreamParser.h"
#include "api/format_detection.h"
#include "api/format_table.h"
#include "api/stream_parser_handle.h"
#include "chunking_equivalence.h"
#include "core/limits.h"
#include "fault_report.h"
#include "frame_checks.h"
#include "frame_stream_equivalence.h"

namespace zrsp_fuzz {

namespace {

constexpr size_t kMaxOps = 4000;
constexpr int kMaxLargeChunks = 1;
// Chunk sizes around the limits that matter: the timestamped block parser's
// own buffer, the carry-over limit and the shared work buffer.
constexpr uint32_t kLargeSizes[] = {131072, zrsp::kCarryOverLimit, zrsp::kSharedBufferSize,
                                    zrsp::kSharedBufferSize - 4096};
constexpr int32_t kResetModes[] = {0, 1, 2, 3, -1, INT32_MIN, INT32_MAX, 2};
constexpr size_t kDefaultChunk = 1000;

// ZRSP_FUZZ_TRACE=1 prints every call made, to follow a crash input.
bool Tracing() {
    static const bool on = std::getenv("ZRSP_FUZZ_TRACE") != nullptr;
    return on;
}
#define TRACE(...) (Tracing() ? (void)std::fprintf(stderr, __VA_ARGS__) : (void)0)

class Script {
public:
    Script(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Done() const { return i_ >= n_; }
    uint8_t Byte() { return i_ < n_ ? p_[i_++] : 0; }
    uint32_t Le16() {
        const uint32_t lo = Byte();
        return lo | uint32_t{Byte()} << 8;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
};

// Every call into the library goes through these, so that the
// allocation-failure harness can count the library's allocations alone.
void (*gEnter)() = nullptr;
void (*gLeave)() = nullptr;

struct InLibrary {
    InLibrary() {
        if (gEnter) gEnter();
    }
    ~InLibrary() {
        if (gLeave) gLeave();
    }
};

void* LibInit(int32_t a, int32_t b) {
    InLibrary in;
    return ZRSP_Init(a, b);
}
int32_t LibFree(void* h) {
    InLibrary in;
    return ZRSP_Free(h);
}
int32_t LibInput(void* h, const void* d, uint32_t n) {
    InLibrary in;
    return ZRSP_InputData(h, d, n);
}
const FrameInfo* LibNext(void* h) {
    InLibrary in;
    return ZRSP_GetNextFrame(h);
}
const FrameInfo* LibNextKey(void* h) {
    InLibrary in;
    return ZRSP_GetNextKeyFrame(h);
}
int32_t LibReset(void* h, int32_t mode) {
    InLibrary in;
    return ZRSP_Reset(h, mode);
}

int32_t FormatOf(void* handle) {
    return static_cast<zrsp::StreamParserHandle*>(handle)->FormatIdValue();
}

// A record handed out since the last input call, as it was then.
struct Taken {
    const FrameInfo* record;
    FrameInfo snapshot;
    FrameDigest digest;
    bool bytesStable;
};

class Host {
public:
    Host(int32_t format, const uint8_t* stream, size_t size)
        : format_(format), prime_(PrimingChunk(format)), stream_(stream), size_(size) {
        Open();
    }
    ~Host() {
        Close();
        ReleaseChunks();
    }

    bool StreamLeft() const { return offset_ < size_; }

    // A chunk of the next `n` stream bytes (fewer at the end).
    void FeedStream(size_t n) {
        n = std::min(n, size_ - offset_);
        if (n == 0) return;
        Input(stream_ + offset_, n, n);
        offset_ += n;
    }

    // A chunk of `n` bytes made of the stream's next bytes, repeated.
    void FeedLarge(size_t n) {
        const size_t take = std::min(n, size_ - offset_);
        std::vector<uint8_t> big(n, 0);
        for (size_t i = 0; take && i < n; ++i) big[i] = stream_[offset_ + i % take];
        Input(big.data(), n, n);
        offset_ += take;
    }

    void NullAndEmpty(uint8_t variant) {
        switch (variant % 5) {
        case 0: return Input(nullptr, 0, 0);
        case 1: return Input(nullptr, 0, 1 + variant);
        case 2: return Input(stream_ + offset_, 0, 0);  // a real pointer, no bytes
        case 3: return Input(nullptr, 0, UINT32_MAX);
        default: return NullHandleCalls();
        }
    }

    void Take(int count, bool key) {
        for (int i = 0; i < count; ++i)
            if (!TakeOne(key)) return;
    }
    void TakeAll(bool key) {
        while (TakeOne(key)) {
        }
    }
    void TakeMixed(uint8_t bits) {
        for (int i = 0; i < 8; ++i) TakeOne(bits >> i & 1);
    }

    void Reset(int32_t mode) {
        if (!handle_) return;
        const int32_t before = FormatOf(handle_);
        const int32_t r = LibReset(handle_, mode);
        TRACE("Reset(%d) = %d\n", mode, r);
        if (r != (before == 0 ? -1 : 0)) Fault("Reset(%d) on format %d gave %d", mode, before, r);
        if (before != 0 && mode == 0) {
            if (FormatOf(handle_) != 0) Fault("Reset(0) kept format %d", FormatOf(handle_));
            if (LibNext(handle_) || LibNextKey(handle_)) Fault("a frame handed out after Reset(0)");
            primed_ = false;
        }
    }

    void Reopen() {
        Close();
        Open();
    }

private:
    void Open() {
        TRACE("Init\n");
        handle_ = LibInit(static_cast<int32_t>(size_), -1);
        if (!handle_ && gAllocationMayFail) handle_ = LibInit(0, 0);
        if (!handle_) {
            if (!gAllocationMayFail) Fault("ZRSP_Init returned null");
            return;
        }
        if (FormatOf(handle_) != 0) Fault("new handle with format %d", FormatOf(handle_));
        if (LibNext(handle_) || LibNextKey(handle_)) Fault("a new handle handed out a frame");
        primed_ = false;
    }

    void Close() {
        if (!handle_) return;
        CheckTakenUnchanged();
        taken_.clear();
        takenRecords_.clear();
        if (LibFree(handle_) != 0) Fault("ZRSP_Free failed");
        handle_ = nullptr;
        drained_ = true;
        onlyNewFrames_ = true;
    }

    void ReleaseChunks() {
        for (uint8_t* c : liveChunks_) std::free(c);
        liveChunks_.clear();
    }

    void NullHandleCalls() {
        if (LibFree(nullptr) != -1 || LibInput(nullptr, stream_, 1) != -1 || LibNext(nullptr) ||
            LibNextKey(nullptr) || LibReset(nullptr, 1) != -1)
            Fault("a call with a null handle did not fail");
    }

    // Feeds the priming chunk before stream data when the handle needs a format.
    void PrimeIfNeeded() {
        if (primed_ || prime_.empty()) return;
        primed_ = true;
        if (FormatOf(handle_) != 0) return;
        Input(prime_.data(), prime_.size(), prime_.size());
        if (FormatOf(handle_) == 0 && gAllocationMayFail) {
            primed_ = false;  // the parser could not be made: try again later
            return;
        }
        if (FormatOf(handle_) != format_)
            Fault("priming chunk gave format %d, not %d", FormatOf(handle_), format_);
    }

    // One input call. `bytes` of `from` are copied into a chunk of its own,
    // the call is made with `length` (which may exceed the copy for a null
    // pointer), and the previous chunk is released after the call.
    void Input(const uint8_t* from, size_t bytes, uint32_t length) {
        if (!handle_) return;
        CheckTakenUnchanged();
        if (from && length) PrimeIfNeeded();
        uint8_t* chunk = nullptr;
        if (from) {
            chunk = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
            if (bytes) std::memcpy(chunk, from, bytes);
        }
        const int32_t before = FormatOf(handle_);
        const int32_t expected = ExpectedResult(before, chunk, length);
        const int32_t r = LibInput(handle_, chunk, length);
        TRACE("InputData(%s, %u) = %d, format %d\n", chunk ? "chunk" : "null", length, r,
              FormatOf(handle_));
        if (r != expected && !(before == 0 && r == -1 && gAllocationMayFail))
            Fault("InputData of %u bytes (null %d) on format %d gave %d, not %d", length,
                  chunk == nullptr, before, r, expected);
        if (chunk) {
            // The chunks before go once the host has finished with their
            // frames: when it took every frame before this call. A host that
            // left frames waiting keeps its chunks, since under format 5, and
            // after a call refused for capacity, those frames stay queued.
            if (drained_) ReleaseChunks();
            liveChunks_.push_back(chunk);
        }
        onlyNewFrames_ = drained_;
        drained_ = false;
        taken_.clear();
        takenRecords_.clear();
    }

    int32_t ExpectedResult(int32_t format, const uint8_t* chunk, uint32_t length) const {
        if (!chunk || length == 0) {
            // The splitters, which hold the last frame, take an empty chunk;
            // the engine of the length-framed formats refuses it.
            const zrsp::FormatDescriptor* row =
                zrsp::FindFormat(static_cast<zrsp::FormatId>(format));
            return row && row->inputEnd == zrsp::InputEnd::kLastFrameHeld ? 0 : -1;
        }
        if (format != 0) return 0;
        return zrsp::DetectFormatId(chunk, length) == zrsp::kFormatNone ? -1 : 0;
    }

    bool TakeOne(bool key) {
        if (!handle_) return false;
        const int32_t format = FormatOf(handle_);
        const FrameInfo* f = key ? LibNextKey(handle_) : LibNext(handle_);
        TRACE("%s = %s\n", key ? "GetNextKeyFrame" : "GetNextFrame",
              f ? zrsp_fuzz::Describe(*f).c_str() : "null");
        if (!f) {
            drained_ = true;
            // Under format 5 that moves the frame being assembled over the
            // bytes of the frames the inner splitter cut before (video, and
            // audio start codes met among the payloads: payloadData equal to
            // frameData), while audio frames of the outer stage stay put.
            if (format == 5 && !key)
                for (Taken& t : taken_)
                    if (t.snapshot.payloadData == t.snapshot.frameData) t.bytesStable = false;
            return false;
        }
        if (format == 0) Fault("a handle without a format handed out a frame");
        if (!takenRecords_.insert(f).second)
            Fault("one record handed out twice between input calls");
        CheckFrame(*f, format, key, !onlyNewFrames_);
        taken_.push_back({f, *f, ReadFrame(*f), true});
        return true;
    }

    // Records and the bytes they point at stay as they were handed out until
    // the next input call.
    void CheckTakenUnchanged() {
        for (const Taken& t : taken_) {
            if (std::memcmp(t.record, &t.snapshot, sizeof(FrameInfo)) != 0)
                Fault("a record handed out changed before the next input call");
            if (!t.bytesStable) continue;
            const FrameDigest now = ReadFrame(t.snapshot);
            if (now.frame != t.digest.frame || now.payload != t.digest.payload)
                Fault("the bytes of a frame handed out changed before the next input call");
        }
    }

    const int32_t format_;
    const std::vector<uint8_t> prime_;
    const uint8_t* stream_;
    size_t size_;
    size_t offset_ = 0;
    void* handle_ = nullptr;
    bool primed_ = false;
    bool drained_ = true;
    // Every frame waiting now was found by the last input call.
    bool onlyNewFrames_ = true;
    std::vector<uint8_t*> liveChunks_;
    std::vector<Taken> taken_;
    std::unordered_set<const FrameInfo*> takenRecords_;  // those of taken_, for a quick look-up

public:
    static bool gAllocationMayFail;
};

bool Host::gAllocationMayFail = false;

}  // namespace

void SetAllocationMayFail(bool mayFail) { Host::gAllocationMayFail = mayFail; }

void SetLibraryCallHooks(void (*enter)(), void (*leave)()) {
    gEnter = enter;
    gLeave = leave;
}

std::vector<uint8_t> PrimingChunk(int32_t format) {
    // Each is a whole, well-formed first frame (or frame start) that leaves
    // the parser in step with the stream behind it.
    switch (format) {
    case 1: return {0, 0, 1, 0xB6};
    case 3: return {'Z', 'R', 'P', 'T', 4, 0, 0, 0, 0, 0, 1, 0xB6};
    case 4: return {0, 0, 1, 0xFA, 4, 0, 0, 0, 'z', 'r', 's', 'p'};
    case 6: return {0, 0, 1, 0xF0, 0, 2, 4, 0, 'z', 'r', 's', 'p'};
    case 5: {
        std::vector<uint8_t> block = {0, 0, 1, 0xF2, 0, 25 << 3, 0x58, 0x24,
                                      0, 0, 0, 0,    0, 0,       0,    0};
        block.resize(1040, 0x55);
        return block;
    }
    default: break;
    }
    // A framing without a first frame of its own here: its marker alone,
    // which is all detection needs.
    const zrsp::FormatDescriptor* row = zrsp::FindFormat(static_cast<zrsp::FormatId>(format));
    if (row == nullptr) return {};
    const uint32_t m = row->firstMarker;
    return {static_cast<uint8_t>(m >> 24), static_cast<uint8_t>(m >> 16),
            static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
}

void RunScript(const uint8_t* data, size_t size, const RunOptions& options) {
    size_t scriptLength = 0;
    if (size >= 2) {
        scriptLength = std::min<size_t>(data[0] | size_t{data[1]} << 8, size - 2);
        data += 2;
        size -= 2;
    }
    const uint8_t* stream = data + scriptLength;
    const size_t streamSize = size - scriptLength;

    std::vector<size_t> chunkSizes;  // the script's ordinary chunks, for the comparison
    {
        Host host(options.format, stream, streamSize);
        Script script(data, scriptLength);
        int largeChunks = 0;
        for (size_t ops = 0; ops < kMaxOps && !script.Done(); ++ops) {
            const uint8_t op = script.Byte();
            switch (op % 14) {
            case 0: {
                const size_t n = 1 + script.Byte() % 16;
                chunkSizes.push_back(n);
                host.FeedStream(n);
                break;
            }
            case 1: {
                const size_t n = 1 + size_t{script.Byte()};
                chunkSizes.push_back(n);
                host.FeedStream(n);
                break;
            }
            case 2: {
                const size_t n = 1 + size_t{script.Le16()};
                chunkSizes.push_back(n);
                host.FeedStream(n);
                break;
            }
            case 3: host.FeedStream(streamSize); break;
            case 4: {
                const uint8_t pick = script.Byte();
                const int32_t delta = static_cast<int8_t>(script.Byte()) % 24;
                if (largeChunks++ < kMaxLargeChunks)
                    host.FeedLarge(
                        static_cast<size_t>(static_cast<int64_t>(kLargeSizes[pick % 4]) + delta));
                break;
            }
            case 5: {
                const size_t n = 12 + script.Byte() % 9;  // around the 16-byte scan minimum
                chunkSizes.push_back(n);
                host.FeedStream(n);
                break;
            }
            case 6: host.TakeAll(false); break;
            case 7: host.TakeAll(true); break;
            case 8: host.Take(script.Byte() % 8, false); break;
            case 9: host.Take(script.Byte() % 8, true); break;
            case 10: host.TakeMixed(script.Byte()); break;
            case 11: host.Reset(kResetModes[script.Byte() % 8]); break;
            case 12: host.NullAndEmpty(script.Byte()); break;
            default: host.Reopen(); break;
            }
        }
        // What the script left of the stream, as a plain host feeds it.
        while (host.StreamLeft()) {
            host.FeedStream(kDefaultChunk);
            host.TakeAll(false);
        }
    }

    if (options.compareChunkings && options.format != 0) {
        CompareChunkings(options.format, PrimingChunk(options.format), stream, streamSize,
                         chunkSizes);
        CompareFrameStream(options.format, PrimingChunk(options.format), stream, streamSize,
                           chunkSizes);
    }
}

}  // namespace zrsp_fuzz
