/*
 * Checks the band-limiting Gaussian filter, bilinear resampling and the reduce/expand-by-2-or-3
 * steps against reference cases from referenceCases, comparing single-precision results with
 * double-precision expected values through relativeError. Other tests pin down tap counts, sizes
 * computed by QZ_ReducedSize, and refusals: each refusal returns a status code, records a trace
 * and leaves the destination as it was. The AVX2 forms of the row and column steps are compared
 * for exact equality with their plain forms, and those tests are skipped when the processor lacks
 * AVX2. Every test runs in the TraceRecordingTest fixture, whose traces() holds the error messages
 * recorded so far.
 */
#include <gtest/gtest.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LimitBand.h"
#include "MultiresReference.h"
#include "ReduceExpand.h"
#include "ResampleLinear.h"
#include "SimdSupport.h"
#include "TraceRecordingTest.h"

namespace {

using vrk::qz::test::ReferenceCase;
using vrk::qz::test::referenceCases;

// Fixture that gives each test traces(), the list of messages the library reported through its
// error trace.
class BandFilter : public vrk::qz::testing::TraceRecordingTest {};

// Narrows each double of a reference vector to float, because the filters under test take
// single-precision images.
std::vector<float> floats(const std::vector<double>& v) {
    return {v.begin(), v.end()};
}

// Largest difference from SciPy's double-precision result, relative to the
// largest expected magnitude.
double relativeError(const std::vector<float>& got, const std::vector<double>& expected) {
    // The loop runs over got's length, so expected must hold at least as many values. Example: got
    // {1, 2} against expected {1, 2.5} gives a largest difference of 0.5 and a scale of 2.5, so
    // the result is 0.2.
    double largest = 0.0;
    // The 1e-30 floor keeps an all-zero expected image from causing a division by zero; it then
    // yields the absolute error scaled up.
    double scale = 1e-30;
    for (size_t i = 0; i < got.size(); ++i) {
        largest = std::max(largest, std::abs(got[i] - expected[i]));
        scale = std::max(scale, std::abs(expected[i]));
    }
    return largest / scale;
}

// Single-precision taps and sums against SciPy in double: within 1e-6 of the
// image's range.
TEST_F(BandFilter, LimitBandMatchesSciPysGaussianFilter) {
    // Seven limitband cases; parameters[0] is sigma, [1] rows, [2] cols, as read below.
    const auto cases = referenceCases("limitband");
    ASSERT_EQ(cases.size(), 7u);
    for (const ReferenceCase& c : cases) {
        const int32_t rows = static_cast<int32_t>(c.parameters[1]);
        const int32_t cols = static_cast<int32_t>(c.parameters[2]);
        const std::vector<float> src = floats(c.input);
        std::vector<float> dst(src.size());
        // Status 0 means the image was filtered; any other value fails the case before its error
        // is measured.
        ASSERT_EQ(QZ_FiltLimitBand(src.data(), rows, cols, QZ_IM_EL_FLT, dst.data(),
                                   static_cast<float>(c.parameters[0])),
                  0);
        EXPECT_LT(relativeError(dst, c.expected), 1e-6) << "sigma " << c.parameters[0];
    }
}

// The sizes are one more than the half-widths named in the test: 4 at the low end for a small
// sigma and 64 at the high end, for both 25.6 and an enormous 1e30.
TEST_F(BandFilter, LimitBandHalfWidthIsClampedToThreeAndSixtyThree) {
    EXPECT_EQ(vrk::qz::limitBandTaps(1.19f).size(), 4u);
    EXPECT_EQ(vrk::qz::limitBandTaps(2.0f).size(), 6u);
    EXPECT_EQ(vrk::qz::limitBandTaps(25.6f).size(), 64u);
    EXPECT_EQ(vrk::qz::limitBandTaps(1e30f).size(), 64u);
}

// Unsigned-short elements are refused with 20, and a zero, negative or NaN sigma with 21. Each
// refusal records exactly one trace line, and dst, prefilled with 7, must come back untouched.
TEST_F(BandFilter, LimitBandRefusals) {
    const std::vector<float> src(12, 1.0f);
    std::vector<float> dst(12, 7.0f);
    struct Case {
        int32_t type;
        float sigma;
        int32_t status;
    };
    for (const Case& c : {Case{QZ_IM_EL_US, 1.0f, 20}, Case{QZ_IM_EL_FLT, 0.0f, 21},
                          Case{QZ_IM_EL_FLT, -1.0f, 21}, Case{QZ_IM_EL_FLT, std::nanf(""), 21}}) {
        // Clearing the traces before each call means the comparison sees only that call's message.
        traces().clear();
        EXPECT_EQ(QZ_FiltLimitBand(src.data(), 3, 4, c.type, dst.data(), c.sigma), c.status);
        EXPECT_EQ(traces(),
                  std::vector<std::string>{"QZ_FiltLimitBand: Failed band limiting image"});
    }
    // One check after the loop covers all four refusals: none wrote a single value.
    EXPECT_EQ(dst, std::vector<float>(12, 7.0f));
}

// EXPECT_EQ on float vectors demands bit-identical results, so the AVX2 row pass must give exactly
// the plain pass's sums, not merely close ones.
TEST_F(BandFilter, LimitBandAvx2FormEqualsThePlainForm) {
    if (!vrk::qz::avx2Enabled()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    // A fixed seed makes every run use the same random pixels.
    std::mt19937 random(103);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (float sigma : {1.0f, 4.3f, 30.0f}) {
        // The shapes include an odd width of 35, a width of 8, a width of 3 and a height of 5.
        // With sigma 30 the 64 taps reach beyond every one of these images, which exercises the
        // edge handling in both forms.
        for (auto [hgh, wid] : {std::pair{17, 35}, std::pair{5, 8}, std::pair{40, 3}}) {
            std::vector<float> src(hgh * wid);
            for (float& v : src) {
                v = value(random);
            }
            // Both forms get the same taps, so any difference comes from the row loop alone.
            const std::vector<float> taps = vrk::qz::limitBandTaps(sigma);
            std::vector<float> plain(src.size());
            std::vector<float> wide(src.size());
            // Both calls are given the row range 0 to hgh - 1, so they cover the same rows.
            ASSERT_EQ(
                vrk::qz::limitBandRowsPlain(src.data(), plain.data(), hgh, wid, taps, 0, hgh - 1),
                0);
            ASSERT_EQ(
                vrk::qz::limitBandRowsAvx2(src.data(), wide.data(), hgh, wid, taps, 0, hgh - 1), 0);
            EXPECT_EQ(plain, wide) << sigma << " " << hgh << "x" << wid;
        }
    }
}

// Float weights and sums against SciPy's bilinear interpolation in double.
TEST_F(BandFilter, ResampleMatchesSciPysBilinearInterpolation) {
    // Six resample cases, with parameters source rows, source cols, destination rows and
    // destination cols.
    const auto cases = referenceCases("resample");
    ASSERT_EQ(cases.size(), 6u);
    for (const ReferenceCase& c : cases) {
        const int32_t rows = static_cast<int32_t>(c.parameters[0]);
        const int32_t cols = static_cast<int32_t>(c.parameters[1]);
        const int32_t dstRows = static_cast<int32_t>(c.parameters[2]);
        const int32_t dstCols = static_cast<int32_t>(c.parameters[3]);
        const std::vector<float> src = floats(c.input);
        std::vector<float> dst(static_cast<size_t>(dstRows) * dstCols);
        ASSERT_EQ(
            QZ_FiltResample(src.data(), rows, cols, QZ_IM_EL_FLT, dst.data(), dstRows, dstCols), 0);
        EXPECT_LT(relativeError(dst, c.expected), 1e-6) << rows << "x" << cols;
        // When the size is unchanged the result must equal the input exactly, not just within the
        // relative tolerance.
        if (rows == dstRows && cols == dstCols) {
            EXPECT_EQ(dst, src);
        }
    }
}

// The numbers fit output column j sampling source position (j + 0.5) * 2 / 4 - 0.5, clamped to the
// edges: -0.25 gives 100, 0.25 gives 125, 0.75 gives 175, and 1.25 gives 200.
TEST_F(BandFilter, ResampleWeightsOfTwoColumnsEnlargedToFour) {
    const std::vector<float> src = {100.0f, 200.0f};
    std::vector<float> dst(4);
    ASSERT_EQ(QZ_FiltResample(src.data(), 1, 2, QZ_IM_EL_FLT, dst.data(), 1, 4), 0);
    EXPECT_EQ(dst, (std::vector<float>{100.0f, 125.0f, 175.0f, 200.0f}));
    // Signed-short elements are refused with 20. The trace names the format's number, and it is
    // the only trace, because the successful call before it recorded none.
    EXPECT_EQ(QZ_FiltResample(src.data(), 1, 2, QZ_IM_EL_SS, dst.data(), 1, 4), 20);
    EXPECT_EQ(traces(), std::vector<std::string>{"QZ_FiltResample: Invalid image format 2"});
}

// The source is 3x4 with a 2x2 block 10, 20 / 30, 40 at row 1, col 1. Its region arguments (1, 1,
// 2, 2) select that block, and the destination region (1, 2, 2, 2) places it at row 1, col 2 of a
// 5x6 image prefilled with -1.
TEST_F(BandFilter, ResampleLinearWritesIntoAStridedRegion) {
    const std::vector<float> src = {0, 0, 0, 0, 0, 10, 20, 0, 0, 30, 40, 0};
    std::vector<float> dst(5 * 6, -1.0f);
    ASSERT_EQ(QZ_ResampleLinear(src.data(), 3, 4, 1, 1, 2, 2, dst.data(), 5, 6, 1, 2, 2, 2), 0);
    for (int32_t r = 0; r < 5; ++r) {
        for (int32_t c = 0; c < 6; ++c) {
            const bool inside = r >= 1 && r < 3 && c >= 2 && c < 4;
            if (!inside) {
                // Every pixel outside the destination region keeps its -1, so the stride is
                // honoured.
                EXPECT_EQ(dst[r * 6 + c], -1.0f);
            }
        }
    }
    // The regions are the same size, so the corners are copied exactly: 10 lands at (1, 2) and 40
    // at (2, 3).
    EXPECT_EQ(dst[1 * 6 + 2], 10.0f);
    EXPECT_EQ(dst[2 * 6 + 3], 40.0f);
}

TEST_F(BandFilter, ReduceMatchesSciPysGaussianFilterSampled) {
    // Five reduce cases; parameters[0] is the factor, [1] sigma, and [2] and [3] are rows and
    // cols.
    const auto cases = referenceCases("reduce");
    ASSERT_EQ(cases.size(), 5u);
    for (const ReferenceCase& c : cases) {
        const int32_t factor = static_cast<int32_t>(c.parameters[0]);
        const int32_t rows = static_cast<int32_t>(c.parameters[2]);
        const int32_t cols = static_cast<int32_t>(c.parameters[3]);
        int32_t smallRows = 0;
        int32_t smallCols = 0;
        // The small size comes from QZ_ResampleDownX23's own rule, so dst is sized as the
        // reduction expects.
        QZ_ReducedSize(rows, cols, factor, &smallRows, &smallCols);
        const std::vector<float> src = floats(c.input);
        std::vector<float> dst(static_cast<size_t>(smallRows) * smallCols);
        ASSERT_EQ(QZ_ResampleDownX23(src.data(), dst.data(), rows, cols, smallRows, smallCols,
                                     QZ_IM_EL_FLT, factor, static_cast<float>(c.parameters[1])),
                  0);
        // The reference's length confirms the small size from QZ_ReducedSize matches the expected
        // sampled grid.
        ASSERT_EQ(dst.size(), c.expected.size());
        EXPECT_LT(relativeError(dst, c.expected), 1e-6) << factor << " " << rows << "x" << cols;
    }
}

TEST_F(BandFilter, ReducedSizesAndRefusals) {
    int32_t h = 0;
    int32_t w = 0;
    // Sizes round up: 101 / 2 gives 51, 100 / 2 gives 50, and by 3 both 101 and 100 give 34.
    QZ_ReducedSize(101, 100, 2, &h, &w);
    EXPECT_EQ(h, 51);
    EXPECT_EQ(w, 50);
    QZ_ReducedSize(101, 100, 3, &h, &w);
    EXPECT_EQ(h, 34);
    EXPECT_EQ(w, 34);
    // Rounding up must not wrap for sizes near 2^31.
    QZ_ReducedSize(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1, 2,
                   &h, &w);
    // ceil((2^31 - 1) / 2) is 1073741824, and (2^31 - 2) / 2 is exactly 1073741823.
    EXPECT_EQ(h, 1073741824);
    EXPECT_EQ(w, 1073741823);
    QZ_ReducedSize(std::numeric_limits<int32_t>::max(), 2147483646, 3, &h, &w);
    // 2147483647 / 3 is 715827882.33, rounded up to 715827883; 2147483646 / 3 is exactly
    // 715827882.
    EXPECT_EQ(h, 715827883);
    EXPECT_EQ(w, 715827882);
    const std::vector<float> src(101 * 100, 1.0f);
    std::vector<float> dst(51 * 50);
    // A 50x50 target is refused with 12, because 101x100 by 2 reduces to 51x50.
    EXPECT_EQ(QZ_ResampleDownX23(src.data(), dst.data(), 101, 100, 50, 50, QZ_IM_EL_FLT, 2, 1.0f),
              12);
    // Unsigned-short elements are refused with 20.
    EXPECT_EQ(QZ_ResampleDownX23(src.data(), dst.data(), 101, 100, 51, 50, QZ_IM_EL_US, 2, 1.0f),
              20);
    // A factor of 4 is refused with 20 before anything is written to the 51x50 buffer.
    EXPECT_EQ(QZ_ResampleDownX23(src.data(), dst.data(), 101, 100, 26, 25, QZ_IM_EL_FLT, 4, 1.0f),
              20);
    // A zero sigma is refused with 21.
    EXPECT_EQ(QZ_ResampleDownX23(src.data(), dst.data(), 101, 100, 51, 50, QZ_IM_EL_FLT, 2, 0.0f),
              21);
    EXPECT_EQ(QZ_ResampleDownX23(src.data(), dst.data(), 101, 100, 51, 50, QZ_IM_EL_FLT, 2, 1.0f),
              0);
    // A constant image of ones must reduce to ones exactly, which also shows the refused calls
    // before it left nothing behind.
    EXPECT_EQ(dst, std::vector<float>(51 * 50, 1.0f));
}

// Small row r holds r x r in every column: the expanded rows follow the
// interpolation weights with clamped row indices.
TEST_F(BandFilter, ExpandInterpolatesBetweenTheSmallRows) {
    // By 2, s shapes the four-tap kernel -s, s + 0.5, s + 0.5, -s, which sums to 1. By 3, large
    // rows 3i + 1 and 3i + 2 take t and 1 - t of small rows i and i + 1.
    const float s = 0.125f;
    const float t = 0.25f;
    for (int32_t factor : {2, 3}) {
        const int32_t smallHgh = 5;
        // By 2, 5 small rows give 10 large ones. By 3, they give 14, one short of 15, so the last
        // small row yields only two rows; the guard in the q loop below handles that. Widths 5 and
        // 7 are matching expansions of 3 columns.
        const int32_t largeHgh = factor == 2 ? 10 : 14;
        const int32_t largeWid = factor == 2 ? 5 : 7;
        const int32_t smallWid = factor == 2 ? 3 : 3;
        std::vector<float> src(smallHgh * smallWid);
        for (int32_t r = 0; r < smallHgh; ++r) {
            for (int32_t c = 0; c < smallWid; ++c) {
                // Each small row is constant across its columns, so the column interpolation
                // reproduces it, and the expected value depends only on the row.
                src[r * smallWid + c] = static_cast<float>(r * r);
            }
        }
        // One extra element, prefilled with -1, is checked at the end to show nothing is written
        // past the large image.
        std::vector<float> dst(largeHgh * largeWid + 1, -1.0f);
        ASSERT_EQ(QZ_ResampleUpX23(src.data(), dst.data(), smallHgh, smallWid, largeHgh, largeWid,
                                   QZ_IM_EL_FLT, factor, s, t),
                  0);
        auto v = [&](int32_t i) {
            // Clamping matches edge replication. For i = 4 the kernel reads v(5) and v(6) as v(4)
            // = 16.
            i = std::clamp(i, 0, smallHgh - 1);
            return static_cast<float>(i * i);
        };
        for (int32_t i = 0; i < smallHgh; ++i) {
            std::vector<float> expected = {v(i)};
            if (factor == 2) {
                // Example by 2 with i = 1: -0.125 * (0 + 9) + 0.625 * (1 + 4) = 2.
                expected.push_back(-s * (v(i - 1) + v(i + 2)) + (s + 0.5f) * (v(i) + v(i + 1)));
            } else {
                // Example by 3 with i = 1: 0.25 * 1 + 0.75 * 4 = 3.25, then 0.75 * 1 + 0.25 * 4 =
                // 1.75.
                expected.push_back(t * v(i) + (1.0f - t) * v(i + 1));
                expected.push_back((1.0f - t) * v(i) + t * v(i + 1));
            }
            for (int32_t q = 0; q < factor && factor * i + q < largeHgh; ++q) {
                for (int32_t c = 0; c < largeWid; ++c) {
                    EXPECT_EQ(dst[(factor * i + q) * largeWid + c], expected[q])
                        << factor << ": row " << factor * i + q << " col " << c;
                }
            }
        }
        EXPECT_EQ(dst.back(), -1.0f);
    }
}

TEST_F(BandFilter, ExpandWritesOnlyTheLargeImage) {
    // 51 small rows onto 101: the last small row yields only row 100.
    const std::vector<float> src(51 * 4, 2.0f);
    // Since 2 * 51 - 1 = 101, the expansion fills rows 0 to 100. Eight spare elements prefilled
    // with -1 catch any write past the image, and the constant 2 comes back as 2 because the
    // weights sum to 1.
    std::vector<float> dst(101 * 8 + 8, -1.0f);
    ASSERT_EQ(QZ_ResampleUpX23(src.data(), dst.data(), 51, 4, 101, 8, QZ_IM_EL_FLT, 2, 0.1f, 0.3f),
              0);
    for (size_t i = 0; i < dst.size(); ++i) {
        EXPECT_EQ(dst[i], i < 101 * 8 ? 2.0f : -1.0f) << i;
    }
    // A large image that is not the expansion of the small one is refused.
    std::vector<float> untouched(103 * 8, -1.0f);
    // Only 101 or 102 rows expand from 51, so 103 rows is refused with 12.
    EXPECT_EQ(
        QZ_ResampleUpX23(src.data(), untouched.data(), 51, 4, 103, 8, QZ_IM_EL_FLT, 2, 0.1f, 0.3f),
        12);
    // Four small columns expand to 7 or 8, so a width of 9 is refused with 12.
    EXPECT_EQ(
        QZ_ResampleUpX23(src.data(), untouched.data(), 51, 4, 102, 9, QZ_IM_EL_FLT, 2, 0.1f, 0.3f),
        12);
    // A factor of 4 and unsigned-short elements are refused with 20, even at a valid 102x8 size.
    EXPECT_EQ(
        QZ_ResampleUpX23(src.data(), untouched.data(), 51, 4, 102, 8, QZ_IM_EL_FLT, 4, 0.1f, 0.3f),
        20);
    EXPECT_EQ(
        QZ_ResampleUpX23(src.data(), untouched.data(), 51, 4, 102, 8, QZ_IM_EL_US, 2, 0.1f, 0.3f),
        20);
    // None of the four refusals wrote to the destination.
    EXPECT_EQ(untouched, std::vector<float>(103 * 8, -1.0f));
}

// Widths 1, 7, 16, 33 and 64 fall below, between and on multiples of an eight-float vector, which
// exercises the tail handling of each AVX2 step.
TEST_F(BandFilter, ReduceAndExpandRowStepsAvx2EqualThePlainForms) {
    if (!vrk::qz::avx2Enabled()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(23);
    std::uniform_real_distribution<float> value(-500.0f, 500.0f);
    const float taps[4] = {0.4f, 0.2f, 0.07f, 0.03f};
    for (int32_t wid : {1, 7, 16, 33, 64}) {
        // The row carries 4 extra values on each side, and padded points past the first 4, so the
        // four taps can read three neighbours beyond either end.
        std::vector<float> row(wid + 8);
        for (float& v : row) {
            v = value(random);
        }
        const float* padded = row.data() + 4;
        // Halving rounds up: width 7 gives 4 output samples.
        const int32_t half = (wid + 1) / 2;
        for (int32_t u : {1, 2, 3}) {
            std::vector<float> plain(half);
            std::vector<float> wide(half);
            // The scratch buffer is used only by the AVX2 form; its size is computed from the
            // width as shown.
            std::vector<float> scratch(2 * (wid / 2 + 8));
            vrk::qz::reduceRowByTwoPlain(padded, taps, u, plain.data(), half);
            vrk::qz::reduceRowByTwoAvx2(padded, wid, taps, u, wide.data(), half, scratch.data());
            EXPECT_EQ(plain, wide) << wid << " u " << u;
        }
        // Seven random rows, addressed through at, form the vertical neighbourhood the column
        // steps combine.
        std::vector<std::vector<float>> rows(7, std::vector<float>(wid));
        const float* at[7];
        for (int32_t k = 0; k < 7; ++k) {
            for (float& v : rows[k]) {
                v = value(random);
            }
            at[k] = rows[k].data();
        }
        for (int32_t u : {1, 2, 3}) {
            std::vector<float> plain(wid);
            std::vector<float> wide(wid);
            vrk::qz::reduceColumnsPlain(at, taps, u, wid, plain.data());
            vrk::qz::reduceColumnsAvx2(at, taps, u, wid, wide.data());
            EXPECT_EQ(plain, wide) << wid << " u " << u;
        }
        std::vector<float> plainColumns(wid);
        std::vector<float> wideColumns(wid);
        vrk::qz::expandColumnsByTwoPlain(at, 0.1f, wid, plainColumns.data());
        vrk::qz::expandColumnsByTwoAvx2(at, 0.1f, wid, wideColumns.data());
        EXPECT_EQ(plainColumns, wideColumns) << wid;
        // A row of wid samples can expand to 2 * wid - 1 or 2 * wid, and both are compared.
        for (int32_t largeWid : {2 * wid - 1, 2 * wid}) {
            std::vector<float> plain(largeWid);
            std::vector<float> wide(largeWid);
            vrk::qz::expandRowByTwoPlain(padded, wid, 0.1f, plain.data(), largeWid);
            vrk::qz::expandRowByTwoAvx2(padded, wid, 0.1f, wide.data(), largeWid);
            EXPECT_EQ(plain, wide) << wid << " -> " << largeWid;
        }
    }
}

}  // namespace
