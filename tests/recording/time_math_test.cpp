// Rescale, in both of its forms: with the 128-bit integers of 64-bit
// compilers, and from 32-bit halves where there are none (the 32-bit
// Windows build of the tool).
#include "time_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace zrsp::recording {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct Case {
    int64_t value, num, den, expected;
};

// Rounded to the nearest, halves away from zero, exact where the product
// needs more than 64 bits.
const Case kCases[] = {
    {0, kMicrosPerSecond, 25, 0},
    {1, 1, 2, 1},
    {-1, 1, 2, -1},
    {3, 1, 2, 2},
    {-3, 1, 2, -2},
    {1, 1, 3, 0},
    {2, 1, 3, 1},
    {-2, 1, 3, -1},
    {1, kMicrosPerSecond, 30000, 33},
    {1001, kMicrosPerSecond, 30000, 33367},
    {123456789, 8000, kMicrosPerSecond, 987654},
    {kMax, 1, 1, kMax},
    {kMin + 1, 1, 1, kMin + 1},
    {kMax, kMicrosPerSecond, kMicrosPerSecond, kMax},
    {kMax / 3, 6, 2, kMax / 3 * 3},
    {-(kMax / 3), 6, 2, -(kMax / 3) * 3},
    {kMax, kMax, kMax, kMax},
    {int64_t{1} << 40, int64_t{1} << 40, int64_t{1} << 30, int64_t{1} << 50},
    {kMax, 48000, kMicrosPerSecond, 442721857769029239},
};

TEST(Rescale, RoundsToTheNearestAndIsExactBeyond64Bits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.value) + " * " + std::to_string(c.num) + " / " +
                     std::to_string(c.den));
        EXPECT_EQ(Rescale(c.value, c.num, c.den), c.expected);
        EXPECT_EQ(RescaleInHalves(c.value, c.num, c.den), c.expected);
    }
}

#if defined(__SIZEOF_INT128__)
TEST(Rescale, HalvesAgreeWithThe128BitProduct) {
    std::mt19937_64 random(15);
    const auto draw = [&](int bits) {
        const uint64_t r = random() >> (64 - bits);
        return static_cast<int64_t>(random() & 1 ? r : 0 - r);
    };
    for (int i = 0; i < 200000; ++i) {
        // Time stamps, rates and time bases of every size, and the extremes.
        const int64_t value = i % 97 == 0 ? kMin + 1 : draw(1 + i % 63);
        const int64_t num = i % 89 == 0 ? kMax : draw(1 + i % 41);
        const int64_t den = std::max<int64_t>(1, std::abs(draw(1 + i % 62)));
        ASSERT_EQ(RescaleInHalves(value, num, den), Rescale(value, num, den))
            << value << " * " << num << " / " << den;
    }
}
#endif

}  // namespace
}  // namespace zrsp::recording
