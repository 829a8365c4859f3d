/*
 * Tests QZ_LowPass12321, a 1-2-3-2-1 smoothing along rows or down columns for uint8, uint16 and
 * int16 images, against an exact integer model on random and extreme pixels. It also checks that
 * the SSE and plain uint16 forms agree, and works edge and sign cases by hand. Further tests check
 * the status for a bad type and for sizes without elements, and that the QZ_LP_VERTICAL_12321_ONLY
 * switch depends only on whether the variable is set.
 */
#include <gtest/gtest.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "LowPass12321.h"

namespace {

// The exact model: integer sums of the five samples around each sample, edge
// samples repeated, divided by 9 toward zero.
template <typename T>
std::vector<T> model(const std::vector<T>& src, int32_t hgh, int32_t wid, bool acrossRows) {
    // The weights sum to 9, the divisor, so a flat image comes back unchanged.
    static const int32_t weights[5] = {1, 2, 3, 2, 1};
    std::vector<T> out(src.size());
    for (int32_t r = 0; r < hgh; ++r) {
        for (int32_t c = 0; c < wid; ++c) {
            // An int64_t sum holds 9 x 65535 and negative int16 sums without overflow.
            int64_t s = 0;
            for (int32_t k = -2; k <= 2; ++k) {
                // With acrossRows the window moves down a column, and r + k is clamped to
                // 0..hgh-1, so edge rows are reused. Otherwise the column index is clamped in the
                // same way.
                const int32_t rr = acrossRows ? std::clamp(r + k, 0, hgh - 1) : r;
                const int32_t cc = acrossRows ? c : std::clamp(c + k, 0, wid - 1);
                s += weights[k + 2] * static_cast<int64_t>(src[rr * wid + cc]);
            }
            // C++ integer division truncates toward zero for negative sums too, which is the
            // rounding the filter must match.
            out[r * wid + c] = static_cast<T>(s / 9);
        }
    }
    return out;
}

template <typename T>
std::vector<T> randomImage(std::mt19937& random, size_t n, bool extremes) {
    std::vector<T> image(n);
    for (T& v : image) {
        // Extreme images hold only the type's minimum and maximum, chosen by the low bit, pushing
        // the sums to their limits. Otherwise the cast keeps the low bits of each draw.
        v = extremes
                ? (random() & 1 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min())
                : static_cast<T>(random());
    }
    return image;
}

template <typename T>
void expectModel(std::mt19937& random, int32_t type, int32_t hgh, int32_t wid) {
    // The generator is shared, so each size and type draws fresh pixels. Each image is filtered in
    // both directions.
    for (bool extremes : {false, true}) {
        const std::vector<T> src = randomImage<T>(random, static_cast<size_t>(hgh) * wid, extremes);
        for (bool across : {false, true}) {
            std::vector<T> dst(src.size());
            ASSERT_EQ(QZ_LowPass12321(src.data(), dst.data(), hgh, wid, type, across), 0);
            EXPECT_EQ(dst, model(src, hgh, wid, across))
                << "type " << type << " " << hgh << "x" << wid << " across " << across;
        }
    }
}

TEST(LowPass12321, MatchesTheExactIntegerModel) {
    std::mt19937 random(106);
    // 1 x 9 and 6 x 1 leave one direction with a single sample, and 3 x 2 is smaller than the
    // five-tap window on both sides.
    for (auto [hgh, wid] : {std::pair{13, 17}, std::pair{1, 9}, std::pair{6, 1}, std::pair{3, 2}}) {
        expectModel<uint8_t>(random, QZ_IM_EL_UC, hgh, wid);
        expectModel<uint16_t>(random, QZ_IM_EL_US, hgh, wid);
        expectModel<int16_t>(random, QZ_IM_EL_SS, hgh, wid);
    }
}

TEST(LowPass12321, SseFormEqualsThePlainForm) {
    std::mt19937 random(12321);
    for (auto [hgh, wid] : {std::pair{11, 23}, std::pair{5, 8}, std::pair{2, 3}}) {
        const std::vector<uint16_t> src = randomImage<uint16_t>(random, hgh * wid, false);
        for (bool across : {false, true}) {
            std::vector<uint16_t> plain(src.size());
            std::vector<uint16_t> sse(src.size());
            // Only uint16 is compared. The plain form returns no status.
            vrk::qz::lowPass12321Plain(src.data(), plain.data(), hgh, wid, across);
            ASSERT_EQ(vrk::qz::lowPass12321Sse(src.data(), sse.data(), hgh, wid, across), 0);
            EXPECT_EQ(sse, plain);
        }
    }
}

TEST(LowPass12321, EdgeCases) {
    // A bright column of 90 along rows: 10, 20, 30, 20, 10.
    std::vector<uint8_t> bright(9, 0);
    bright[4] = 90;
    std::vector<uint8_t> out(9);
    ASSERT_EQ(QZ_LowPass12321(bright.data(), out.data(), 1, 9, QZ_IM_EL_UC, false), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 10, 20, 30, 20, 10, 0, 0}));
    // The left edge counts with weights 1 + 2 + 3.
    const std::vector<uint8_t> edge = {9, 0, 0, 0};
    std::vector<uint8_t> edgeOut(4);
    ASSERT_EQ(QZ_LowPass12321(edge.data(), edgeOut.data(), 1, 4, QZ_IM_EL_UC, false), 0);
    EXPECT_EQ(edgeOut[0], 6);
    EXPECT_EQ(edgeOut[1], 3);
    // Signed sums divide toward zero: -10 gives -1.
    const std::vector<int16_t> negative = {0, 0, -10, 0, 0};
    std::vector<int16_t> negativeOut(5);
    ASSERT_EQ(QZ_LowPass12321(negative.data(), negativeOut.data(), 5, 1, QZ_IM_EL_SS, true), 0);
    // For sample 1, the -10 sits at offset +1 with weight 2, and -20 / 9 truncates to -2.
    EXPECT_EQ(negativeOut[1], -2);
    EXPECT_EQ(negativeOut[0], -1);
    // Type 3 writes nothing.
    std::vector<uint8_t> untouched(9, 7);
    // Type 3 is refused with 20.
    EXPECT_EQ(QZ_LowPass12321(bright.data(), untouched.data(), 1, 9, 3, false), 20);
    EXPECT_EQ(untouched, std::vector<uint8_t>(9, 7));
}

TEST(LowPass12321, LowPassOnlyWhenTheVariableExists) {
    unsetenv("QZ_LP_VERTICAL_12321_ONLY");
    EXPECT_FALSE(vrk::qz::lowPassOnlyRequested());
    // An empty value still counts: the switch tests whether the variable exists, not its content.
    setenv("QZ_LP_VERTICAL_12321_ONLY", "", 1);
    EXPECT_TRUE(vrk::qz::lowPassOnlyRequested());
    unsetenv("QZ_LP_VERTICAL_12321_ONLY");
}

// A negative size is refused before any row pointer is formed from it; an
// image without elements has nothing to smooth.
TEST(LowPass12321, SizesWithoutElements) {
    struct Case {
        int32_t hgh, wid, status;
    };
    // Negative sides give 12 and a zero side gives 0. Neither writes to dst.
    const Case cases[] = {{4, -1, 12}, {-1, 4, 12}, {-3, -3, 12}, {0, 4, 0}, {4, 0, 0}};
    const std::vector<uint16_t> src(16, 5);
    for (const Case& c : cases) {
        for (int32_t type : {QZ_IM_EL_UC, QZ_IM_EL_US, QZ_IM_EL_SS}) {
            for (bool across : {false, true}) {
                // One uint16 buffer of 16 serves every type, since no call here may write to it.
                std::vector<uint16_t> dst(16, 77);
                EXPECT_EQ(QZ_LowPass12321(src.data(), dst.data(), c.hgh, c.wid, type, across),
                          c.status)
                    << c.hgh << "x" << c.wid << " type " << type << " across " << across;
                EXPECT_EQ(dst, std::vector<uint16_t>(16, 77));
            }
        }
    }
}

}  // namespace
