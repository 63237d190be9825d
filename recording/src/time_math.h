// Conversions between ticks of a time base and microseconds, rounded to the
// nearest and exact for every value a recording can hold.
#pragma once

#include <cstdint>

namespace zrsp::recording {

constexpr int64_t kMicrosPerSecond = 1000000;

// value * num / den for den > 0, rounded to the nearest (halves away from
// zero), through a 128-bit product. Where the compiler has no 128-bit
// integers (32-bit targets), the product is formed from 32-bit halves.
inline int64_t RescaleInHalves(int64_t value, int64_t num, int64_t den) {
    const bool negative = (value < 0) != (num < 0);
    const uint64_t a = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t b = num < 0 ? 0 - static_cast<uint64_t>(num) : static_cast<uint64_t>(num);
    const uint64_t d = static_cast<uint64_t>(den);
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    uint64_t low = middle << 32 | (p00 & 0xFFFFFFFFu);
    uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    const uint64_t half = d / 2;
    low += half;
    if (low < half) ++high;
    // Long division, one bit at a time; the remainder stays below den < 2^63.
    uint64_t remainder = high % d;
    uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        remainder = remainder << 1 | (low >> bit & 1);
        quotient <<= 1;
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
    }
    return static_cast<int64_t>(negative ? 0 - quotient : quotient);
}

inline int64_t Rescale(int64_t value, int64_t num, int64_t den) {
#if defined(__SIZEOF_INT128__)
    const __int128 product = static_cast<__int128>(value) * num;
    const __int128 half = den / 2;
    const __int128 q = product >= 0 ? (product + half) / den : -((-product + half) / den);
    return static_cast<int64_t>(q);
#else
    return RescaleInHalves(value, num, den);
#endif
}

// Floor of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace zrsp::recording
