#include "header_chase.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrsp_bench {

namespace {
constexpr size_t kCacheLine = 64;
constexpr size_t kSweepBytes = 256u << 20;

inline uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
}  // namespace

uint64_t ChaseHeaders(const uint8_t* data, size_t length, size_t readAhead) {
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    size_t requested = 0;
    uint64_t frames = 0;
    while (end - p >= 16) {
        const size_t wanted = std::min(length, static_cast<size_t>(p - data) + readAhead);
        for (; requested < wanted; requested += kCacheLine) __builtin_prefetch(data + requested);
        size_t header;
        size_t payload;
        switch (Be32(p)) {
            case 0x1FD: case 0x1FB:  // key frame: 12-byte header after the code
                header = 16;
                payload = Le32(p + 12);
                break;
            case 0x1FC: case 0x1FA: case 0x5A525054:  // other frame, "ZRPT"
                header = 8;
                payload = Le32(p + 4);
                break;
            case 0x1F0:  // audio
                header = 8;
                payload = Le16(p + 6);
                break;
            default:  // the benchmark streams hold nothing else
                return frames;
        }
        if (static_cast<size_t>(end - p) < header + payload) break;
        p += header + payload;
        ++frames;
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
