#include "header_chase.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_order.h"
#include "core/start_code_scan.h"

namespace zrsp_bench {

namespace {
constexpr size_t kCacheLine = 64;
constexpr size_t kSweepBytes = 256u << 20;
constexpr size_t kHeaderBytes = 16;  // the most a step reads
constexpr size_t kMaxParts = 8;
constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"

// Bytes from the frame start at p to the next one; 0 for anything else (the
// benchmark streams hold no other frames).
inline size_t FrameSpan(const uint8_t* p) {
    switch (zrsp::ReadBe32(p)) {
    case 0x1FD:
    case 0x1FB:  // key frame: 12-byte header after the code
        return 16 + size_t{zrsp::ReadLe32(p + 12)};
    case 0x1FC:
    case 0x1FA:
    case kMagic:  // other frame, format 3's video
        return 8 + size_t{zrsp::ReadLe32(p + 4)};
    case 0x1F0:  // audio
        return 8 + size_t{zrsp::ReadLe16(p + 6)};
    default: return 0;
    }
}
}  // namespace

uint64_t ChaseHeaders(const uint8_t* data, size_t length, size_t readAhead, size_t largeFrame) {
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    size_t requested = 0;
    uint64_t frames = 0;
    while (static_cast<size_t>(end - p) >= kHeaderBytes) {
        if (readAhead) {
            const size_t wanted = std::min(length, static_cast<size_t>(p - data) + readAhead);
            for (; requested < wanted; requested += kCacheLine)
                __builtin_prefetch(data + requested);
        }
        const size_t span = FrameSpan(p);
        if (span == 0 || span > static_cast<size_t>(end - p)) break;
        if (readAhead && span > largeFrame) {
            const size_t next = static_cast<size_t>(p - data) + span;
            requested = std::max(requested, next);
            __builtin_prefetch(data + next);
        }
        p += span;
        ++frames;
    }
    return frames;
}

uint64_t ChaseHeaderParts(const uint8_t* data, size_t length, size_t window, size_t parts) {
    const zrsp::StartCodeSet codes{0x1FD, 0x1FB, 0x1FC, 0x1FA, 0x1F0, kMagic};
    parts = std::max<size_t>(1, std::min(parts, kMaxParts));
    uint64_t frames = 0;
    for (size_t offset = 0; offset < length; offset += window) {
        const uint8_t* const begin = data + offset;
        const uint8_t* const end = data + std::min(length, offset + window);
        const size_t share = static_cast<size_t>(end - begin) / parts;
        const uint8_t* at[kMaxParts];
        const uint8_t* stop[kMaxParts];
        for (size_t i = 0; i < parts; ++i) {
            const uint8_t* const from = begin + i * share;
            stop[i] = i + 1 == parts ? end : from + share;
            const uint8_t* const searchEnd = end - stop[i] > 3 ? stop[i] + 3 : end;
            at[i] = zrsp::FindCode(from, searchEnd, codes);
        }
        // One step of every part per round: their reads do not depend on one
        // another, so the processor keeps them in flight together.
        for (bool moving = true; moving;) {
            moving = false;
            for (size_t i = 0; i < parts; ++i) {
                const uint8_t* const p = at[i];
                if (p >= stop[i] || static_cast<size_t>(end - p) < kHeaderBytes) continue;
                const size_t span = FrameSpan(p);
                if (span == 0) {
                    at[i] = end;  // astray: this part is done
                    continue;
                }
                ++frames;
                at[i] = span > static_cast<size_t>(end - p) ? end : p + span;
                moving = true;
            }
        }
    }
    return frames;
}

void EvictFromCaches(const uint8_t* data, size_t length) {
#if defined(__SSE2__)
    for (size_t at = 0; at < length; at += kCacheLine) _mm_clflush(data + at);
    _mm_mfence();
#else
    // Without a flush instruction: a sweep over more than any cache holds.
    static std::vector<uint8_t> sweep(kSweepBytes);
    for (size_t at = 0; at < sweep.size(); at += kCacheLine) ++sweep[at];
    (void)data;
    (void)length;
#endif
}

}  // namespace zrsp_bench
