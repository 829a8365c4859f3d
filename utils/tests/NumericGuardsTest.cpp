/*
 * Tests that truncateToInt turns any double into an int by cutting toward zero and clamping to the
 * int range. NaN, the infinities and huge magnitudes are included. Also tests that saturateToInt
 * clamps 64-bit values to the same bounds.
 */
#include <gtest/gtest.h>
#include <vrk_utils/NumericGuards.h>

#include <climits>
#include <cstdint>
#include <limits>

namespace {

// NaN must map to 0, and -0.5 must truncate to 0 rather than round to -1.
TEST(NumericGuards, TruncationTowardZeroStaysDefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int expected;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {3.0e10, INT_MAX},
        {-3.0e10, INT_MIN},
        {2147483646.5, 2147483646},
        {-2147483647.5, -2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vrk::truncateToInt(c.value), c.expected) << c.value;
    }
}

TEST(NumericGuards, WideResultsSaturateAtTheIntRange) {
    EXPECT_EQ(vrk::saturateToInt(-17), -17);
    EXPECT_EQ(vrk::saturateToInt(int64_t{INT_MAX}), INT_MAX);
    // One past INT_MAX is the first value that must clamp instead of wrapping.
    EXPECT_EQ(vrk::saturateToInt(int64_t{INT_MAX} + 1), INT_MAX);
    EXPECT_EQ(vrk::saturateToInt(int64_t{INT_MIN} - 1), INT_MIN);
    EXPECT_EQ(vrk::saturateToInt(std::numeric_limits<int64_t>::min()), INT_MIN);
}

}  // namespace
