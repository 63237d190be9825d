#include "core/start_code_scan.h"

#include <cstring>

#if defined(ZRSP_HAVE_SSE2)
#include <emmintrin.h>
#endif

#include "core/byte_order.h"

namespace zrsp {

bool ScanMethodAvailable(ScanMethod method) {
#if defined(ZRSP_HAVE_SSE2)
    (void)method;
    return true;
#else
    return method != ScanMethod::kSse2;
#endif
}

namespace {

inline bool CodeAt(const uint8_t* p, const StartCodeSet& set) { return set.Contains(ReadBe32(p)); }

// The definition, and the tail of the others: every position compared.
const uint8_t* FindBytewise(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    if (end - p < 4) return end;
    for (const uint8_t* last = end - 4; p <= last; ++p)
        if (CodeAt(p, set)) return p;
    return end;
}

// Word-at-a-time: the third bytes of sizeof(Word) positions are loaded at
// once and tested against every anchor; only a word with a possible match is
// looked at byte by byte. Plain integer code, for targets without SSE2.
using Word = uintptr_t;
constexpr Word kLowBits = ~Word(0) / 0xFF;  // 0x0101...
constexpr Word kHighBits = kLowBits * 0x80;

// Nonzero when `w` has a zero byte (false alarms only above a real zero).
inline Word ZeroByteFlags(Word w) { return (w - kLowBits) & ~w & kHighBits; }

template <size_t N>
const uint8_t* FindWordN(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    const size_t n = N ? N : set.AnchorCount();
    Word anchors[StartCodeSet::kMaxCodes];
    for (size_t i = 0; i < n; ++i) anchors[i] = kLowBits * set.Anchor(i);
    constexpr ptrdiff_t kStride = sizeof(Word);
    // Positions p .. p + kStride - 1: third bytes up to p + kStride + 1, the
    // last code byte a candidate may need at p + kStride + 2.
    while (end - p >= kStride + 3) {
        Word w;
        std::memcpy(&w, p + 2, sizeof w);
        Word flags = 0;
        for (size_t i = 0; i < n; ++i) flags |= ZeroByteFlags(w ^ anchors[i]);
        if (flags) {
            for (ptrdiff_t j = 0; j < kStride; ++j) {
                bool anchored = false;
                for (size_t i = 0; i < n; ++i) anchored |= p[j + 2] == set.Anchor(i);
                if (anchored && CodeAt(p + j, set)) return p + j;
            }
        }
        p += kStride;
    }
    return FindBytewise(p, end, set);
}

const uint8_t* FindWord(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    switch (set.AnchorCount()) {
    case 1: return FindWordN<1>(p, end, set);
    case 2: return FindWordN<2>(p, end, set);
    default: return FindWordN<0>(p, end, set);
    }
}

const uint8_t* FindMemchr(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    if (set.AnchorCount() != 1) return FindWord(p, end, set);
    if (end - p < 4) return end;
    const int anchor = set.Anchor(0);
    // Third bytes of the positions p .. end - 4.
    const uint8_t* q = p + 2;
    const uint8_t* const stop = end - 1;
    while (q < stop) {
        const void* hit = std::memchr(q, anchor, static_cast<size_t>(stop - q));
        if (!hit) break;
        const uint8_t* candidate = static_cast<const uint8_t*>(hit) - 2;
        if (CodeAt(candidate, set)) return candidate;
        q = static_cast<const uint8_t*>(hit) + 1;
    }
    return end;
}

#if defined(ZRSP_HAVE_SSE2)
struct PrefixVectors {
    __m128i first[StartCodeSet::kMaxCodes];
    __m128i second[StartCodeSet::kMaxCodes];
    __m128i third[StartCodeSet::kMaxCodes];
};

// Lanes i where the three bytes from p + i are one of the prefixes. With
// `kZeroZero` the one prefix is 00 00 xx, whose two zeros take one test.
template <size_t N, bool kZeroZero>
inline int PrefixMask16(const uint8_t* p, const PrefixVectors& v, size_t n) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    if (kZeroZero) {
        const __m128i zeros = _mm_cmpeq_epi8(_mm_or_si128(b0, b1), _mm_setzero_si128());
        return _mm_movemask_epi8(_mm_and_si128(zeros, _mm_cmpeq_epi8(b2, v.third[0])));
    }
    __m128i m = _mm_setzero_si128();
    for (size_t i = 0; i < (N ? N : n); ++i) {
        const __m128i e = _mm_and_si128(_mm_cmpeq_epi8(b0, v.first[i]), _mm_cmpeq_epi8(b1, v.second[i]));
        m = _mm_or_si128(m, _mm_and_si128(e, _mm_cmpeq_epi8(b2, v.third[i])));
    }
    return _mm_movemask_epi8(m);
}

inline const uint8_t* CheckLanes(const uint8_t* p, uint32_t mask, const StartCodeSet& set) {
    while (mask) {
        const uint8_t* candidate = p + __builtin_ctz(mask);
        if (CodeAt(candidate, set)) return candidate;
        mask &= mask - 1;
    }
    return nullptr;
}

template <size_t N, bool kZeroZero>
const uint8_t* FindSse2N(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    const size_t n = N ? N : set.PrefixCount();
    PrefixVectors v;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t prefix = set.Prefix(i);
        v.first[i] = _mm_set1_epi8(static_cast<char>(prefix >> 16));
        v.second[i] = _mm_set1_epi8(static_cast<char>(prefix >> 8));
        v.third[i] = _mm_set1_epi8(static_cast<char>(prefix));
    }
    // 64 positions per step: loads reach p + 65, a candidate's last byte p + 66.
    while (end - p >= 67) {
        // One branch per 64 positions: codes are rare, near misses are not.
        const uint32_t low = static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p, v, n)) |
                             static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p + 16, v, n)) << 16;
        const uint32_t high = static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p + 32, v, n)) |
                              static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p + 48, v, n)) << 16;
        if (low | high) {
            if (const uint8_t* found = CheckLanes(p, low, set)) return found;
            if (const uint8_t* found = CheckLanes(p + 32, high, set)) return found;
        }
        p += 64;
    }
    // 32 positions per step: loads reach p + 33, a candidate's last byte p + 34.
    if (end - p >= 35) {
        const uint32_t mask = static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p, v, n)) |
                              static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p + 16, v, n)) << 16;
        if (mask) {
            if (const uint8_t* found = CheckLanes(p, mask, set)) return found;
        }
        p += 32;
    }
    if (end - p >= 19) {
        const uint32_t mask = static_cast<uint32_t>(PrefixMask16<N, kZeroZero>(p, v, n));
        if (mask) {
            if (const uint8_t* found = CheckLanes(p, mask, set)) return found;
        }
        p += 16;
    }
    return FindBytewise(p, end, set);
}

const uint8_t* FindSse2(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    switch (set.PrefixCount()) {
    case 1:
        // 00 00 01 xx, the MPEG-4 start codes, is the common case.
        if (set.Prefix(0) >> 8 == 0) return FindSse2N<1, true>(p, end, set);
        return FindSse2N<1, false>(p, end, set);
    case 2: return FindSse2N<2, false>(p, end, set);
    default: return FindSse2N<0, false>(p, end, set);
    }
}
#endif

}  // namespace

const uint8_t* FindCode(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set,
                        ScanMethod method) {
    if (set.Empty()) return end;
    switch (method) {
    case ScanMethod::kBytewise: return FindBytewise(begin, end, set);
    case ScanMethod::kMemchr: return FindMemchr(begin, end, set);
#if defined(ZRSP_HAVE_SSE2)
    case ScanMethod::kSse2: return FindSse2(begin, end, set);
#endif
    default: return FindWord(begin, end, set);
    }
}

bool AdvanceToCode(const StartCodeSet& set, const uint8_t*& cursor, int32_t& remaining,
                   uint32_t& code, ScanMethod method) {
    if (remaining <= 0) return false;
    const uint8_t* p = cursor;
    const uint8_t* const end = p + remaining;
    uint32_t c = code;
    // The first values tested still hold bytes from before `cursor`.
    const uint8_t* const mixedEnd = p + (remaining < 4 ? remaining : 4);
    bool found = false;
    while (p < mixedEnd) {
        if (set.Contains(c)) {
            found = true;
            break;
        }
        c = c << 8 | *p++;
    }
    if (!found && p < end) {
        // From here on the value tested at p is the four bytes before it, and
        // the value formed with the last byte is not tested.
        const uint8_t* const searchEnd = end - 1;
        const uint8_t* const at = FindCode(p - 4, searchEnd, set, method);
        if (at != searchEnd) {
            p = at + 4;
            c = ReadBe32(at);
            found = true;
        } else {
            p = end;
            c = ReadBe32(end - 4);
        }
    }
    cursor = p;
    remaining = static_cast<int32_t>(end - p);
    code = c;
    return found;
}

}  // namespace zrsp
