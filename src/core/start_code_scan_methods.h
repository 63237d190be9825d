// The search methods behind FindCode, one function each (see
// start_code_scan.h for what they find). The vector methods live in a unit
// of their own, compiled for any x86 but with SSE2 and AVX2 enabled for
// their functions alone, since they run only where the processor has them.
#pragma once

#include <cstdint>

#include "core/byte_order.h"
#include "core/start_code_scan.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define ZRSP_SCAN_X86 1
#endif

namespace zrsp {
namespace scan {

using FindFunction = const uint8_t* (*)(const uint8_t* begin, const uint8_t* end,
                                        const StartCodeSet& set);

inline bool CodeAt(const uint8_t* p, const StartCodeSet& set) { return set.Contains(ReadBe32(p)); }

// The definition, and the tail of the others: every position compared.
inline const uint8_t* FindBytewise(const uint8_t* p, const uint8_t* end, const StartCodeSet& set) {
    if (end - p < 4) return end;
    for (const uint8_t* last = end - 4; p <= last; ++p)
        if (CodeAt(p, set)) return p;
    return end;
}

#if defined(ZRSP_SCAN_X86)
// Only to be called where ProcessorFeatures() reports the extension.
const uint8_t* FindSse2(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set);
const uint8_t* FindAvx2(const uint8_t* begin, const uint8_t* end, const StartCodeSet& set);
#endif

}  // namespace scan
}  // namespace zrsp
