#include "core/start_code_scan.h"

#include <atomic>
#include <cstring>

#include "core/cpu_features.h"
#include "core/start_code_scan_methods.h"

namespace zrsp {

namespace scan {
namespace {

// Word-at-a-time: the third bytes of sizeof(Word) positions are loaded at
// once and tested against every anchor; only a word with a possible match is
// looked at byte by byte. Plain integer code, for any processor.
template <typename Word>
struct WordBits {
    static constexpr Word kLow = ~Word(0) / 0xFF;  // 0x0101...
    static constexpr Word kHigh = kLow * 0x80;
    // Nonzero when `w` has a zero byte (false alarms only above a real zero).
    static Word ZeroByteFlags(Word w) { return (w - kLow) & ~w & kHigh; }
};

template <typename Word, size_t N>
const uint8_t* FindWordN(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    using Bits = WordBits<Word>;
    const size_t n = N ? N : set.AnchorCount();
    Word anchors[StartCodeSet::kMaxCodes];
    for (size_t i = 0; i < n; ++i) anchors[i] = Bits::kLow * set.Anchor(i);
    constexpr ptrdiff_t kStride = sizeof(Word);
    // Positions p .. p + kStride - 1: third bytes up to p + kStride + 1, the
    // last code byte a candidate may need at p + kStride + 2.
    while (end - p >= kStride + 3) {
        Word w;
        std::memcpy(&w, p + 2, sizeof w);
        Word flags = 0;
        for (size_t i = 0; i < n; ++i) flags |= Bits::ZeroByteFlags(w ^ anchors[i]);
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

template <typename Word>
const uint8_t* FindWord(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    switch (set.AnchorCount()) {
    case 1: return FindWordN<Word, 1>(p, end, set);
    case 2: return FindWordN<Word, 2>(p, end, set);
    default: return FindWordN<Word, 0>(p, end, set);
    }
}

const uint8_t* FindMemchr(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    if (set.AnchorCount() != 1) return FindWord<uintptr_t>(p, end, set);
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

const uint8_t* FindBytewiseFunction(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    return FindBytewise(p, end, set);
}

FindFunction FunctionOf(ScanMethod method) {
    switch (method) {
    case ScanMethod::kBytewise: return FindBytewiseFunction;
    case ScanMethod::kMemchr: return FindMemchr;
    case ScanMethod::kWord4: return FindWord<uint32_t>;
    case ScanMethod::kWord8: return FindWord<uint64_t>;
#if defined(ZRSP_SCAN_X86)
    case ScanMethod::kSse2: return FindSse2;
    case ScanMethod::kAvx2: return FindAvx2;
#else
    case ScanMethod::kSse2:
    case ScanMethod::kAvx2: break;
#endif
    }
    return FunctionOf(kWordScanMethod);
}

ScanMethod ChoosePreferred() {
    // By speed on real video (docs/benchmarks.md).
    for (ScanMethod m : {ScanMethod::kAvx2, ScanMethod::kSse2})
        if (ScanMethodAvailable(m)) return m;
    return kWordScanMethod;
}

// The preferred search, looked up once: the engine calls it once per scan
// pass, through this pointer. As in ProcessorFeatures, threads that meet
// before it is stored all store the same.
FindFunction PreferredFunction() {
    static std::atomic<FindFunction> chosen{nullptr};
    FindFunction function = chosen.load(std::memory_order_relaxed);
    if (!function) {
        function = FunctionOf(PreferredScanMethod());
        chosen.store(function, std::memory_order_relaxed);
    }
    return function;
}

}  // namespace
}  // namespace scan

bool ScanMethodAvailable(ScanMethod method) {
    switch (method) {
    case ScanMethod::kBytewise:
    case ScanMethod::kMemchr:
    case ScanMethod::kWord4:
    case ScanMethod::kWord8: return true;
#if defined(ZRSP_SCAN_X86)
    case ScanMethod::kSse2: return ProcessorFeatures().sse2;
    case ScanMethod::kAvx2: return ProcessorFeatures().avx2;
#else
    case ScanMethod::kSse2:
    case ScanMethod::kAvx2: return false;
#endif
    }
    return false;
}

ScanMethod PreferredScanMethod() { return scan::ChoosePreferred(); }

const uint8_t* FindCode(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set) {
    if (set.Empty()) return end;
    return scan::PreferredFunction()(begin, end, set);
}

const uint8_t* FindCode(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set,
                        ScanMethod method) {
    if (set.Empty()) return end;
    if (!ScanMethodAvailable(method)) method = kWordScanMethod;
    return scan::FunctionOf(method)(begin, end, set);
}

namespace {

template <typename Find>
bool Advance(const StartCodeSet& set, const uint8_t*& cursor, int32_t& remaining, uint32_t& code,
             Find find) {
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
        const uint8_t* const at = find(p - 4, searchEnd);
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

}  // namespace

bool AdvanceToCode(const StartCodeSet& set, const uint8_t*& cursor, int32_t& remaining,
                   uint32_t& code) {
    return Advance(set, cursor, remaining, code,
                   [&set](const uint8_t* b, const uint8_t* e) { return FindCode(b, e, set); });
}

bool AdvanceToCode(const StartCodeSet& set, const uint8_t*& cursor, int32_t& remaining,
                   uint32_t& code, ScanMethod method) {
    return Advance(
        set, cursor, remaining, code,
        [&set, method](const uint8_t* b, const uint8_t* e) { return FindCode(b, e, set, method); });
}

}  // namespace zrsp
