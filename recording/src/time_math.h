// Conversions between ticks of a time base and microseconds, rounded to the
// nearest and exact for every value a recording can hold.
#pragma once

#include <cstdint>

namespace zrsp::recording {

constexpr int64_t kMicrosPerSecond = 1000000;

// value * num / den, rounded to the nearest (halves away from zero).
inline int64_t Rescale(int64_t value, int64_t num, int64_t den) {
    const __int128 product = static_cast<__int128>(value) * num;
    const __int128 half = den / 2;
    const __int128 q = product >= 0 ? (product + half) / den : -((-product + half) / den);
    return static_cast<int64_t>(q);
}

// Floor of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace zrsp::recording
