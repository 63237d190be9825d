// The vector searches of x86 processors. This unit is compiled for the
// architecture's baseline (plain i686 for the 32-bit DLL); each function
// here enables the extension it uses for itself, and FindCode calls it only
// where the processor reports that extension.
#include "core/start_code_scan_methods.h"

#if defined(ZRSP_SCAN_X86)

#include <immintrin.h>

#include <cstddef>

// 32-bit code may be entered with a stack aligned to 4 bytes only (the
// Windows convention, kept by hosts of other compilers), and these functions
// keep vectors on it: the entry points realign it.
#if defined(__i386__)
#define ZRSP_VECTOR_ENTRY(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define ZRSP_VECTOR_ENTRY(isa) __attribute__((target(isa)))
#endif
#define ZRSP_VECTOR(isa) __attribute__((target(isa)))

namespace zrsp {
namespace scan {

namespace {

inline const uint8_t* CheckLanes(const uint8_t* p, uint32_t mask, const StartCodeSet& set) {
    while (mask) {
        const uint8_t* candidate = p + __builtin_ctz(mask);
        if (CodeAt(candidate, set)) return candidate;
        mask &= mask - 1;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// SSE2: 16 positions per vector.

struct PrefixVectors {
    __m128i first[StartCodeSet::kMaxCodes];
    __m128i second[StartCodeSet::kMaxCodes];
    __m128i third[StartCodeSet::kMaxCodes];
};

template <size_t N>
ZRSP_VECTOR("sse2")
inline void SetPrefixVectors(PrefixVectors& v, const StartCodeSet& set) {
    for (size_t i = 0; i < (N ? N : set.PrefixCount()); ++i) {
        const uint32_t prefix = set.Prefix(i);
        v.first[i] = _mm_set1_epi8(static_cast<char>(prefix >> 16));
        v.second[i] = _mm_set1_epi8(static_cast<char>(prefix >> 8));
        v.third[i] = _mm_set1_epi8(static_cast<char>(prefix));
    }
}

// Lanes i where the three bytes from p + i are one of the prefixes. With
// `kZeroZero` the one prefix is 00 00 xx, whose two zeros take one test.
template <size_t N, bool kZeroZero>
ZRSP_VECTOR("sse2")
inline uint32_t PrefixMask16(const uint8_t* p, const PrefixVectors& v, size_t n) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    if (kZeroZero) {
        const __m128i zeros = _mm_cmpeq_epi8(_mm_or_si128(b0, b1), _mm_setzero_si128());
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(zeros, _mm_cmpeq_epi8(b2, v.third[0]))));
    }
    __m128i m = _mm_setzero_si128();
    for (size_t i = 0; i < (N ? N : n); ++i) {
        const __m128i e =
            _mm_and_si128(_mm_cmpeq_epi8(b0, v.first[i]), _mm_cmpeq_epi8(b1, v.second[i]));
        m = _mm_or_si128(m, _mm_and_si128(e, _mm_cmpeq_epi8(b2, v.third[i])));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(m));
}

// Fewer than 67 bytes left: a step of 32 positions and one of 16 where they
// fit, then the bytes one by one.
template <size_t N, bool kZeroZero>
ZRSP_VECTOR("sse2")
inline const uint8_t* FindSse2Tail(const uint8_t* p, const uint8_t* end, const StartCodeSet& set,
                                   const PrefixVectors& v) {
    const size_t n = N ? N : set.PrefixCount();
    // 32 positions: loads reach p + 33, a candidate's last byte p + 34.
    if (end - p >= 35) {
        const uint32_t mask =
            PrefixMask16<N, kZeroZero>(p, v, n) | PrefixMask16<N, kZeroZero>(p + 16, v, n) << 16;
        if (mask) {
            if (const uint8_t* found = CheckLanes(p, mask, set)) return found;
        }
        p += 32;
    }
    if (end - p >= 19) {
        const uint32_t mask = PrefixMask16<N, kZeroZero>(p, v, n);
        if (mask) {
            if (const uint8_t* found = CheckLanes(p, mask, set)) return found;
        }
        p += 16;
    }
    return FindBytewise(p, end, set);
}

template <size_t N, bool kZeroZero>
ZRSP_VECTOR("sse2")
const uint8_t* FindSse2N(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    const size_t n = N ? N : set.PrefixCount();
    PrefixVectors v;
    SetPrefixVectors<N>(v, set);
    // 64 positions per step: loads reach p + 65, a candidate's last byte p + 66.
    while (end - p >= 67) {
        // One branch per 64 positions: codes are rare, near misses are not.
        const uint32_t low =
            PrefixMask16<N, kZeroZero>(p, v, n) | PrefixMask16<N, kZeroZero>(p + 16, v, n) << 16;
        const uint32_t high = PrefixMask16<N, kZeroZero>(p + 32, v, n) |
                              PrefixMask16<N, kZeroZero>(p + 48, v, n) << 16;
        if (low | high) {
            if (const uint8_t* found = CheckLanes(p, low, set)) return found;
            if (const uint8_t* found = CheckLanes(p + 32, high, set)) return found;
        }
        p += 64;
    }
    return FindSse2Tail<N, kZeroZero>(p, end, set, v);
}

// ---------------------------------------------------------------------------
// AVX2: 32 positions per vector.

struct WidePrefixVectors {
    __m256i first[StartCodeSet::kMaxCodes];
    __m256i second[StartCodeSet::kMaxCodes];
    __m256i third[StartCodeSet::kMaxCodes];
};

template <size_t N, bool kZeroZero>
ZRSP_VECTOR("avx2")
inline uint32_t PrefixMask32(const uint8_t* p, const WidePrefixVectors& v, size_t n) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    if (kZeroZero) {
        const __m256i zeros = _mm256_cmpeq_epi8(_mm256_or_si256(b0, b1), _mm256_setzero_si256());
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(zeros, _mm256_cmpeq_epi8(b2, v.third[0]))));
    }
    __m256i m = _mm256_setzero_si256();
    for (size_t i = 0; i < (N ? N : n); ++i) {
        const __m256i e =
            _mm256_and_si256(_mm256_cmpeq_epi8(b0, v.first[i]), _mm256_cmpeq_epi8(b1, v.second[i]));
        m = _mm256_or_si256(m, _mm256_and_si256(e, _mm256_cmpeq_epi8(b2, v.third[i])));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

template <size_t N, bool kZeroZero>
ZRSP_VECTOR("avx2")
const uint8_t* FindAvx2N(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    const size_t n = N ? N : set.PrefixCount();
    WidePrefixVectors v;
    PrefixVectors narrow;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t prefix = set.Prefix(i);
        v.first[i] = _mm256_set1_epi8(static_cast<char>(prefix >> 16));
        v.second[i] = _mm256_set1_epi8(static_cast<char>(prefix >> 8));
        v.third[i] = _mm256_set1_epi8(static_cast<char>(prefix));
        narrow.first[i] = _mm256_castsi256_si128(v.first[i]);
        narrow.second[i] = _mm256_castsi256_si128(v.second[i]);
        narrow.third[i] = _mm256_castsi256_si128(v.third[i]);
    }
    // 64 positions per step, one branch for them: loads reach p + 65, a
    // candidate's last byte p + 66.
    while (end - p >= 67) {
        const uint32_t low = PrefixMask32<N, kZeroZero>(p, v, n);
        const uint32_t high = PrefixMask32<N, kZeroZero>(p + 32, v, n);
        if (low | high) {
            if (const uint8_t* found = CheckLanes(p, low, set)) return found;
            if (const uint8_t* found = CheckLanes(p + 32, high, set)) return found;
        }
        p += 64;
    }
    return FindSse2Tail<N, kZeroZero>(p, end, set, narrow);
}

}  // namespace

ZRSP_VECTOR_ENTRY("sse2")
const uint8_t* FindSse2(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    switch (set.PrefixCount()) {
    case 1:
        if (set.Prefix(0) >> 8 == 0) return FindSse2N<1, true>(p, end, set);
        return FindSse2N<1, false>(p, end, set);
    case 2: return FindSse2N<2, false>(p, end, set);
    default: return FindSse2N<0, false>(p, end, set);
    }
}

ZRSP_VECTOR_ENTRY("avx2")
const uint8_t* FindAvx2(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    switch (set.PrefixCount()) {
    case 1:
        if (set.Prefix(0) >> 8 == 0) return FindAvx2N<1, true>(p, end, set);
        return FindAvx2N<1, false>(p, end, set);
    case 2: return FindAvx2N<2, false>(p, end, set);
    default: return FindAvx2N<0, false>(p, end, set);
    }
}

}  // namespace scan
}  // namespace zrsp

#endif  // ZRSP_SCAN_X86
