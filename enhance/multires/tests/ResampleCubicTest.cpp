#include <gtest/gtest.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "CpuDetection.h"
#include "SimdSupport.h"

namespace {

template <typename T>
int32_t resampleWhole(const std::vector<T>& src, int32_t hgh, int32_t wid, std::vector<T>& dst,
                      int32_t dstHgh, int32_t dstWid, int32_t type) {
    dst.assign(static_cast<size_t>(dstHgh) * dstWid, 0);
    return QZ_ResampleCubic(src.data(), hgh, wid, 0, 0, hgh, wid, dst.data(), dstHgh, dstWid, 0, 0,
                            dstHgh, dstWid, type);
}

TEST(ResampleCubic, EnlargingByTwoKeepsTheSourceSamplesAndRepeatsTheLastRow) {
    // Row r holds 10 r + 3 c in column c.
    std::vector<uint8_t> src(6 * 7);
    for (int32_t r = 0; r < 6; ++r) {
        for (int32_t c = 0; c < 7; ++c) {
            src[r * 7 + c] = static_cast<uint8_t>(10 * r + 3 * c);
        }
    }
    std::vector<uint8_t> dst;
    ASSERT_EQ(resampleWhole(src, 6, 7, dst, 12, 14, QZ_IM_EL_UC), 0);
    for (int32_t r = 0; r < 6; ++r) {
        for (int32_t c = 0; c < 7; ++c) {
            EXPECT_EQ(dst[(2 * r) * 14 + 2 * c], src[r * 7 + c]) << r << "," << c;
        }
    }
    // Rows -1, 0, 1, 2 read as 0, 0, 1, 2 at phase 16: 4.375.
    EXPECT_EQ(dst[1 * 14], 4);
    EXPECT_EQ(dst[10 * 14], 50);
    // Rows 4, 5, 5, 5: 50.625.
    EXPECT_EQ(dst[11 * 14], 50);
}

TEST(ResampleCubic, SameSizeReproducesTheImageWhenTheStepIsExactlyOne) {
    std::vector<uint16_t> src(50 * 50);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint16_t>(i * 7919 % 65536);
    }
    for (int32_t type : {QZ_IM_EL_US, QZ_IM_EL_SS}) {
        std::vector<uint16_t> dst;
        ASSERT_EQ(resampleWhole(src, 50, 50, dst, 50, 50, type), 0);
        EXPECT_EQ(dst, src);
    }
    std::vector<uint8_t> bytes(src.begin(), src.end());
    std::vector<uint8_t> out;
    ASSERT_EQ(resampleWhole(bytes, 50, 50, out, 50, 50, QZ_IM_EL_UC), 0);
    EXPECT_EQ(out, bytes);
}

TEST(ResampleCubic, SameSizeWithAStepJustShortOfOneLagsByOnePhase) {
    // 49 x (1.0 / 49) falls just short of 1: from the third output on, each
    // output lies 1/32 of a sample before its sample.
    std::vector<uint16_t> src(49);
    for (int32_t c = 0; c < 49; ++c) {
        src[c] = static_cast<uint16_t>(100 * c);
    }
    std::vector<uint16_t> dst;
    ASSERT_EQ(resampleWhole(src, 1, 49, dst, 1, 49, QZ_IM_EL_US), 0);
    for (int32_t k = 0; k < 49; ++k) {
        const int32_t expected = k < 2 ? 100 * k : (k < 48 ? 100 * k - 4 : 4798);
        EXPECT_EQ(dst[k], expected) << k;
    }
}

TEST(ResampleCubic, EnlargingToEighteenColumnsTruncatesPhases) {
    const std::vector<uint16_t> src = {0, 90, 180, 270, 360, 450};
    std::vector<uint16_t> dst;
    ASSERT_EQ(resampleWhole(src, 1, 6, dst, 1, 18, QZ_IM_EL_US), 0);
    const std::vector<uint16_t> expected = {0,   21,  55,  87,  118, 149, 177, 208, 239,
                                            267, 298, 329, 357, 391, 425, 448, 456, 453};
    EXPECT_EQ(dst, expected);
}

TEST(ResampleCubic, OvershootIsClampedToTheTypesRange) {
    const std::vector<uint8_t> bytes = {0, 0, 0, 255, 255, 255};
    std::vector<uint8_t> out;
    ASSERT_EQ(resampleWhole(bytes, 1, 6, out, 1, 12, QZ_IM_EL_UC), 0);
    // Without the clamp the cubic undershoots before the edge and overshoots
    // after it.
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[5], 127);
    EXPECT_EQ(out[7], 255);

    const std::vector<int16_t> words = {-32768, -32768, -32768, 32767, 32767, 32767};
    std::vector<int16_t> wide;
    ASSERT_EQ(resampleWhole(words, 1, 6, wide, 1, 12, QZ_IM_EL_SS), 0);
    EXPECT_EQ(wide[3], -32768);
    EXPECT_EQ(wide[7], 32767);
    // A sample -1 is a negative product, not the word 65535.
    const std::vector<int16_t> minusOne(6, -1);
    ASSERT_EQ(resampleWhole(minusOne, 1, 6, wide, 1, 12, QZ_IM_EL_SS), 0);
    EXPECT_EQ(wide, std::vector<int16_t>(12, -1));
}

// A rectangle of columns 1 .. 4 enlarged to 8 columns, in a signed row whose
// only non-zero sample (1600) lies in `marked`: which image columns around
// the rectangle its windows read.
struct BorderCase {
    int32_t imageWidth;
    int32_t marked;
    bool read;
};

class ResampleCubicBorder : public ::testing::TestWithParam<BorderCase> {};

TEST_P(ResampleCubicBorder, RectangleWindowsReadImageColumnsOnlyWhereTwoFollow) {
    const BorderCase& p = GetParam();
    std::vector<int16_t> src(p.imageWidth, 0);
    src[p.marked] = 1600;
    std::vector<int16_t> dst(8, 0);
    ASSERT_EQ(QZ_ResampleCubic(src.data(), 1, p.imageWidth, 0, 1, 1, 4, dst.data(), 1, 8, 0, 0, 1,
                               8, QZ_IM_EL_SS),
              0);
    bool nonZero = false;
    for (int16_t v : dst) {
        nonZero = nonZero || v != 0;
    }
    EXPECT_EQ(nonZero, p.read);
}

INSTANTIATE_TEST_SUITE_P(Columns, ResampleCubicBorder,
                         ::testing::Values(BorderCase{8, 0, true},     // the column before it
                                           BorderCase{8, 5, true},     // two follow: read
                                           BorderCase{8, 6, true},     // the second after it
                                           BorderCase{8, 7, false},    // three after: never
                                           BorderCase{6, 5, false}));  // one follows: repeats

TEST(ResampleCubic, RefusesRectanglesOutsideTheirImagesAndUnknownTypes) {
    const std::vector<uint8_t> src(16, 9);
    std::vector<uint8_t> dst(16, 7);
    struct Case {
        int32_t srcY, srcRows, dstX, dstCols, type, status;
    };
    for (const Case& c :
         {Case{-1, 4, 0, 4, 0, 19}, Case{1, 4, 0, 4, 0, 19}, Case{0, 4, 1, 4, 0, 19},
          Case{0, 4, -1, 4, 0, 19}, Case{0, 4, 0, 4, 3, 20}}) {
        EXPECT_EQ(QZ_ResampleCubic(src.data(), 4, 4, c.srcY, 0, c.srcRows, 4, dst.data(), 4, 4, 0,
                                   c.dstX, 4, c.dstCols, c.type),
                  c.status);
        EXPECT_EQ(dst, std::vector<uint8_t>(16, 7));
    }
}

TEST(ResampleCubic, WritesOnlyTheDestinationRectangle) {
    const std::vector<uint8_t> src(9, 40);
    std::vector<uint8_t> dst(6 * 7, 1);
    ASSERT_EQ(
        QZ_ResampleCubic(src.data(), 3, 3, 0, 0, 3, 3, dst.data(), 6, 7, 1, 2, 4, 3, QZ_IM_EL_UC),
        0);
    for (int32_t r = 0; r < 6; ++r) {
        for (int32_t c = 0; c < 7; ++c) {
            const bool inside = r >= 1 && r < 5 && c >= 2 && c < 5;
            EXPECT_EQ(dst[r * 7 + c], inside ? 40 : 1) << r << "," << c;
        }
    }
    // No rows or no columns: nothing written, success.
    std::vector<uint8_t> untouched(6 * 7, 1);
    EXPECT_EQ(QZ_ResampleCubic(src.data(), 3, 3, 0, 0, 3, 3, untouched.data(), 6, 7, 0, 0, 0, 7,
                               QZ_IM_EL_UC),
              0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(6 * 7, 1));
}

TEST(ResampleCubic, ShrinkingByMoreThanFourSamplesEveryStepthRow) {
    // 40 rows onto 5: output k lies on source row 8 k, each a whole sample.
    std::vector<uint16_t> src(40 * 3);
    for (int32_t r = 0; r < 40; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            src[r * 3 + c] = static_cast<uint16_t>(1000 * r + c);
        }
    }
    std::vector<uint16_t> dst;
    ASSERT_EQ(resampleWhole(src, 40, 3, dst, 5, 3, QZ_IM_EL_US), 0);
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(dst[k * 3 + 1], 8000 * k + 1) << k;
    }
}

// First indices near 2^31: the end of the rectangle must not wrap back into
// its image, or the copy writes (or the windows read) gigabytes away.
TEST(ResampleCubic, RefusesRectanglesWhoseEndPassesTwoToTheThirtyFirst) {
    constexpr int32_t kFar = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t srcY, srcX, dstY, dstX;
    };
    const Case cases[] = {{0, 0, 0, kFar}, {0, 0, kFar, 0}, {0, kFar, 0, 0}, {kFar, 0, 0, 0}};
    const std::vector<uint8_t> src(4 * 4, 9);
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(4 * 4, 1);
        EXPECT_EQ(QZ_ResampleCubic(src.data(), 4, 4, c.srcY, c.srcX, 2, 2, dst.data(), 4, 4, c.dstY,
                                   c.dstX, 2, 2, QZ_IM_EL_UC),
                  19)
            << c.srcY << " " << c.srcX << " " << c.dstY << " " << c.dstX;
        EXPECT_EQ(dst, std::vector<uint8_t>(4 * 4, 1));
    }
}

// The whole-number AVX2 passes of 8-bit images against the plain double
// sums (a processor forced to have no SSE takes the plain form): random
// samples and a step edge, enlarged, shrunk and resized by odd factors,
// whole images and rectangles inside them, with and without samples after
// the rectangle.
TEST(ResampleCubic, ByteFormEqualsThePlainForm) {
    if (!vrk::qz::avx2Enabled()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    struct Case {
        int32_t srcHgh, srcWid, srcY, srcX, srcRows, srcCols, dstHgh, dstWid, dstY, dstX, dstRows,
            dstCols;
    };
    const Case cases[] = {
        {37, 53, 0, 0, 37, 53, 74, 106, 0, 0, 74, 106},
        {64, 64, 0, 0, 64, 64, 21, 21, 0, 0, 21, 21},
        {40, 90, 0, 0, 40, 90, 61, 137, 0, 0, 61, 137},
        {40, 90, 3, 5, 30, 70, 100, 100, 4, 7, 90, 83},
        {40, 90, 3, 5, 37, 85, 50, 120, 0, 1, 49, 119},
        {5, 300, 0, 0, 5, 300, 9, 7, 0, 0, 9, 7},
        {2, 17, 0, 0, 2, 17, 3, 40, 0, 0, 3, 40},
    };
    std::mt19937 random(103);
    for (const Case& c : cases) {
        std::vector<uint8_t> src(static_cast<size_t>(c.srcHgh) * c.srcWid);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<uint8_t>(i % 3 == 0 ? (i / 7 % 2) * 255 : random());
        }
        std::vector<uint8_t> results[2];
        for (int32_t form = 0; form < 2; ++form) {
            // Processor type 2 has no SSE: the plain form.
            QZ_SetCPUType(form == 0 ? 0 : 2);
            results[form].assign(static_cast<size_t>(c.dstHgh) * c.dstWid, 9);
            EXPECT_EQ(QZ_ResampleCubic(src.data(), c.srcHgh, c.srcWid, c.srcY, c.srcX, c.srcRows,
                                       c.srcCols, results[form].data(), c.dstHgh, c.dstWid, c.dstY,
                                       c.dstX, c.dstRows, c.dstCols, QZ_IM_EL_UC),
                      0);
        }
        QZ_SetCPUType(0);
        EXPECT_EQ(results[0], results[1])
            << c.srcHgh << "x" << c.srcWid << " -> " << c.dstHgh << "x" << c.dstWid;
    }
}

}  // namespace
