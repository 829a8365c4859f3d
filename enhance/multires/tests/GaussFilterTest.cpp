#include <gtest/gtest.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/qzrestore.h>
#include <vrk_utils/SimdLevel.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CpuDetection.h"
#include "GaussFilter.h"
#include "MultiresReference.h"
#include "SimdSupport.h"
#include "TraceRecordingTest.h"

namespace {

using vrk::qz::GaussKernel;

class GaussFilter : public vrk::qz::testing::TraceRecordingTest {};

template <typename T>
std::vector<T> converted(const std::vector<double>& values) {
    return std::vector<T>(values.begin(), values.end());
}

template <typename T>
int32_t largestDifference(const vrk::qz::test::ReferenceCase& c, int32_t type) {
    const int32_t rows = static_cast<int32_t>(c.parameters[2]);
    const int32_t cols = static_cast<int32_t>(c.parameters[3]);
    const std::vector<T> src = converted<T>(c.input);
    std::vector<T> dst(src.size());
    EXPECT_EQ(QZ_GaussFilter(src.data(), dst.data(), type, rows, cols,
                             static_cast<int32_t>(c.parameters[1])),
              0);
    int32_t largest = 0;
    for (size_t i = 0; i < dst.size(); ++i) {
        largest = std::max(largest, std::abs(dst[i] - static_cast<int32_t>(c.expected[i])));
    }
    return largest;
}

// SciPy's gaussian_filter of the same width, radius and edge rule, rounded
// like the engine. At half width 1 the engine's single-precision weights
// move a few sums across a rounding boundary; from 2 up every sample agrees.
TEST_F(GaussFilter, MatchesSciPysGaussianFilter) {
    const auto cases = vrk::qz::test::referenceCases("gauss");
    ASSERT_EQ(cases.size(), 24u);
    for (const auto& c : cases) {
        const int32_t type = static_cast<int32_t>(c.parameters[0]);
        const int32_t h = static_cast<int32_t>(c.parameters[1]);
        int32_t largest = 0;
        switch (type) {
            case QZ_IM_EL_UC:
                largest = largestDifference<uint8_t>(c, type);
                break;
            case QZ_IM_EL_US:
                largest = largestDifference<uint16_t>(c, type);
                break;
            default:
                largest = largestDifference<int16_t>(c, type);
                break;
        }
        EXPECT_LE(largest, h < 2 ? 1 : 0) << "type " << type << " h " << h;
    }
}

TEST_F(GaussFilter, KernelOfHalfWidthOne) {
    GaussKernel kernel;
    ASSERT_EQ(QZ_GetGaussFilter(&kernel, 1), 0);
    EXPECT_NEAR(kernel.at(0, 0), 0.790123, 1e-6);
    for (int32_t i : {-1, 1}) {
        EXPECT_NEAR(kernel.at(i, 0), 0.049383, 1e-6);
        EXPECT_NEAR(kernel.at(0, i), 0.049383, 1e-6);
        EXPECT_NEAR(kernel.at(i, i), 0.003086, 1e-6);
        EXPECT_NEAR(kernel.at(i, -i), 0.003086, 1e-6);
    }
    ASSERT_EQ(QZ_GetGaussFilter(&kernel, 0), 0);
    EXPECT_EQ(kernel.at(0, 0), 1.0f);
}

TEST_F(GaussFilter, RefusesHalfWidthsOutsideTheKernelArea) {
    const std::vector<uint8_t> src(12, 5);
    for (int32_t h : {26, -1}) {
        traces().clear();
        std::vector<uint8_t> dst(12, 77);
        EXPECT_EQ(QZ_GaussFilter(src.data(), dst.data(), QZ_IM_EL_UC, 3, 4, h), 21) << h;
        EXPECT_EQ(dst, std::vector<uint8_t>(12, 77));
        ASSERT_EQ(traces().size(), 2u);
        EXPECT_EQ(traces()[1], "QZ_GaussFilter: Failed getting filter kernel");
    }
    EXPECT_EQ(traces()[0], "QZ_GetGaussFilter: Negative kernel size");
    traces().clear();
    std::vector<uint8_t> dst(12, 77);
    EXPECT_EQ(QZ_GaussFilter(src.data(), dst.data(), QZ_IM_EL_UC, 3, 4, 25), 0);
    EXPECT_EQ(dst, src);
    EXPECT_TRUE(traces().empty());
}

TEST_F(GaussFilter, RefusesAnUnknownType) {
    const std::vector<uint8_t> src(12, 5);
    std::vector<uint8_t> dst(12, 77);
    EXPECT_EQ(QZ_GaussFilter(src.data(), dst.data(), 3, 3, 4, 2), 20);
    EXPECT_EQ(dst, std::vector<uint8_t>(12, 77));
    EXPECT_EQ(traces(), std::vector<std::string>{"QZ_GaussFilter: Invalid image type"});
}

TEST_F(GaussFilter, ConstantImagesStayConstant) {
    for (int32_t h : {0, 1, 5, 25}) {
        const std::vector<uint16_t> words(7 * 9, 65535);
        std::vector<uint16_t> out(words.size());
        ASSERT_EQ(QZ_GaussFilter(words.data(), out.data(), QZ_IM_EL_US, 7, 9, h), 0);
        EXPECT_EQ(out, words) << h;
        const std::vector<int16_t> signedWords(7 * 9, -32768);
        std::vector<int16_t> signedOut(signedWords.size());
        ASSERT_EQ(QZ_GaussFilter(signedWords.data(), signedOut.data(), QZ_IM_EL_SS, 7, 9, h), 0);
        EXPECT_EQ(signedOut, signedWords) << h;
        const std::vector<uint8_t> bytes(7 * 9, 255);
        std::vector<uint8_t> byteOut(bytes.size());
        ASSERT_EQ(QZ_GaussFilter(bytes.data(), byteOut.data(), QZ_IM_EL_UC, 7, 9, h), 0);
        EXPECT_EQ(byteOut, bytes) << h;
    }
}

TEST_F(GaussFilter, OneRowIsSmoothedAlongTheRowOnly) {
    // Every window row is the same row: the kernel's rows add up to a
    // one-dimensional Gaussian.
    std::vector<uint16_t> row(20, 0);
    row[10] = 10000;
    std::vector<uint16_t> out(20);
    ASSERT_EQ(QZ_GaussFilter(row.data(), out.data(), QZ_IM_EL_US, 1, 20, 2), 0);
    GaussKernel kernel;
    ASSERT_EQ(QZ_GetGaussFilter(&kernel, 2), 0);
    for (int32_t j = -2; j <= 2; ++j) {
        double column = 0.0;
        for (int32_t i = -2; i <= 2; ++i) {
            column += kernel.at(i, j);
        }
        EXPECT_NEAR(out[10 - j], 10000 * column, 0.5 + 1e-6) << j;
    }
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[13], 0);
}

template <typename T>
void expectTwinsEqual(std::mt19937& random, int32_t hgh, int32_t wid, int32_t h) {
    std::vector<T> src(static_cast<size_t>(hgh) * wid);
    for (T& v : src) {
        v = static_cast<T>(random());
    }
    GaussKernel kernel;
    ASSERT_EQ(QZ_GetGaussFilter(&kernel, h), 0);
    std::vector<T> plain(src.size());
    std::vector<T> wide(src.size());
    vrk::qz::gaussFilterPlain(src.data(), plain.data(), hgh, wid, kernel);
    ASSERT_EQ(vrk::qz::gaussFilterAvx2(src.data(), wide.data(), hgh, wid, kernel), 0);
    EXPECT_EQ(plain, wide) << hgh << "x" << wid << " h " << h;
}

TEST_F(GaussFilter, Avx2FormEqualsThePlainRowWorkers) {
    if (!vrk::qz::avx2Enabled()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(102);
    for (int32_t h : {0, 1, 3, 7, 25}) {
        expectTwinsEqual<uint8_t>(random, 19, 37, h);
        expectTwinsEqual<uint16_t>(random, 9, 21, h);
        expectTwinsEqual<int16_t>(random, 30, 3, h);
        // Wide enough for the groups of 16 and of 4 of signed sums.
        expectTwinsEqual<int16_t>(random, 11, 45, h);
    }
}

// The exact-sum forms take a kernel only while every partial sum is exact
// in double: the Gaussian kernels up to half width 7 for unsigned 16-bit
// samples; for signed ones (largest magnitude 2^15) up to 8, and 10, whose
// weights sum to just below 1; all for bytes.
TEST_F(GaussFilter, ExactSumsHoldForTheNarrowKernels) {
    std::vector<int32_t> everyHalfWidth;
    for (int32_t h = 0; h <= GaussKernel::kMaxHalfWidth; ++h) {
        everyHalfWidth.push_back(h);
    }
    const std::vector<int32_t> words = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<int32_t> signedWords = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    struct Case {
        const std::vector<int32_t>& exactHalfWidths;
        bool (*exact)(const GaussKernel&);
    };
    const Case cases[] = {{words, vrk::qz::sumsAreExact<uint16_t>},
                          {signedWords, vrk::qz::sumsAreExact<int16_t>},
                          {everyHalfWidth, vrk::qz::sumsAreExact<uint8_t>},
                          {words, vrk::qz::sumsAreExactByDistance<uint16_t>},
                          {signedWords, vrk::qz::sumsAreExactByDistance<int16_t>},
                          {everyHalfWidth, vrk::qz::sumsAreExactByDistance<uint8_t>}};
    for (const Case& c : cases) {
        std::vector<int32_t> exactHalfWidths;
        for (int32_t h = 0; h <= GaussKernel::kMaxHalfWidth; ++h) {
            GaussKernel kernel;
            ASSERT_EQ(QZ_GetGaussFilter(&kernel, h), 0);
            if (c.exact(kernel)) {
                exactHalfWidths.push_back(h);
            }
        }
        EXPECT_EQ(exactHalfWidths, c.exactHalfWidths);
    }
}

// A kernel that is not positive and symmetric has no exact-sum form, even
// with every sum exact; sharing weights between the axes needs w(i, j) ==
// w(j, i) besides.
TEST_F(GaussFilter, ExactSumFormsNeedAPositiveSymmetricKernel) {
    struct Case {
        int32_t i, j;
        bool mirrored;
    };
    // Which weight of the half width 1 kernel is changed (with its mirror
    // image, when mirrored): no change leaves w(i, j) == w(j, i).
    const Case cases[] = {
        {0, 1, true}, {1, 0, true}, {-1, 0, false}, {0, -1, false}, {1, 1, false}};
    GaussKernel gauss;
    ASSERT_EQ(QZ_GetGaussFilter(&gauss, 1), 0);
    EXPECT_TRUE(vrk::qz::sumsAreExactByDistance<uint16_t>(gauss));
    for (const Case& c : cases) {
        float weights[9];
        for (int32_t i = -1; i <= 1; ++i) {
            for (int32_t j = -1; j <= 1; ++j) {
                weights[(i + 1) * 3 + j + 1] = gauss.at(i, j);
            }
        }
        const float changed = gauss.at(c.i, c.j) * 0.5f;
        weights[(c.i + 1) * 3 + c.j + 1] = changed;
        if (c.mirrored) {
            weights[(-c.i + 1) * 3 - c.j + 1] = changed;
        }
        GaussKernel kernel;
        kernel.assign(1, weights);
        EXPECT_EQ(vrk::qz::sumsAreExact<uint16_t>(kernel), c.mirrored) << c.i << "," << c.j;
        EXPECT_FALSE(vrk::qz::sumsAreExactByDistance<uint16_t>(kernel)) << c.i << "," << c.j;
    }
    float zeroCorner[9];
    for (int32_t n = 0; n < 9; ++n) {
        zeroCorner[n] = n % 2 == 0 && n != 4 ? 0.0f : 0.2f;
    }
    GaussKernel kernel;
    kernel.assign(1, zeroCorner);
    EXPECT_FALSE(vrk::qz::sumsAreExact<uint16_t>(kernel));
}

template <typename T>
void expectAvx512EqualsPlain(std::mt19937& random, int32_t hgh, int32_t wid, int32_t h) {
    std::vector<T> src(static_cast<size_t>(hgh) * wid);
    for (T& v : src) {
        // A quarter of the samples at the type's ends, where the clamps bite.
        const uint32_t draw = random();
        v = draw % 4 == 0
                ? (draw & 4 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min())
                : static_cast<T>(draw >> 3);
    }
    GaussKernel kernel;
    ASSERT_EQ(QZ_GetGaussFilter(&kernel, h), 0);
    ASSERT_TRUE(vrk::qz::sumsAreExactByDistance<T>(kernel));
    std::vector<T> plain(src.size());
    std::vector<T> wide(src.size());
    vrk::qz::gaussFilterPlain(src.data(), plain.data(), hgh, wid, kernel);
    ASSERT_EQ(vrk::qz::gaussFilterAvx512(src.data(), wide.data(), hgh, wid, kernel), 0);
    EXPECT_EQ(plain, wide) << hgh << "x" << wid << " h " << h;
}

// Every half width the AVX-512 form takes, unrolled (1 .. 7) or looped (0,
// 8 and up), over widths around its groups of 16 and 32 samples and
// heights below and above the window.
TEST_F(GaussFilter, Avx512FormEqualsThePlainRowWorkers) {
    if (vrk::processorSimdLevel() < vrk::SimdLevel::Avx512) {
        GTEST_SKIP() << "no AVX-512 on this processor";
    }
    struct Size {
        int32_t hgh, wid;
    };
    const Size sizes[] = {{1, 1}, {2, 15}, {9, 16}, {5, 17}, {17, 33}, {4, 70}};
    std::mt19937 random(512);
    for (const Size& s : sizes) {
        for (int32_t h = 0; h <= 7; ++h) {
            expectAvx512EqualsPlain<uint16_t>(random, s.hgh, s.wid, h);
        }
        for (int32_t h : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
            expectAvx512EqualsPlain<int16_t>(random, s.hgh, s.wid, h);
        }
        for (int32_t h = 0; h <= GaussKernel::kMaxHalfWidth; h += 3) {
            expectAvx512EqualsPlain<uint8_t>(random, s.hgh, s.wid, h);
        }
    }
}

// Whichever form the process's level picks, for every half width, exact
// sums or not: the same results as the plain row workers.
TEST_F(GaussFilter, EveryLevelEqualsThePlainRowWorkers) {
    using vrk::SimdLevel;
    std::mt19937 random(7);
    const int32_t hgh = 13;
    const int32_t wid = 37;
    std::vector<uint16_t> src(static_cast<size_t>(hgh) * wid);
    for (uint16_t& v : src) {
        v = static_cast<uint16_t>(random());
    }
    for (int32_t h = 0; h <= GaussKernel::kMaxHalfWidth; ++h) {
        GaussKernel kernel;
        ASSERT_EQ(QZ_GetGaussFilter(&kernel, h), 0);
        std::vector<uint16_t> plain(src.size());
        vrk::qz::gaussFilterPlain(src.data(), plain.data(), hgh, wid, kernel);
        for (SimdLevel level : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Scalar}) {
            vrk::forceSimdLevel(level);
            std::vector<uint16_t> out(src.size());
            ASSERT_EQ(QZ_GaussFilter(src.data(), out.data(), QZ_IM_EL_US, hgh, wid, h), 0);
            EXPECT_EQ(out, plain) << "h " << h << " level " << static_cast<int>(level);
        }
    }
    vrk::releaseSimdLevel();
}

// Sizes without elements: a negative size is refused before any row is
// padded, and no rows with a huge width smooth nothing without asking for a
// row cache of that width (hundreds of gigabytes, refused or worse).
TEST_F(GaussFilter, ImagesWithoutElements) {
    struct Case {
        int32_t hgh, wid, status;
    };
    const Case cases[] = {{3, 0, 0},   {0, 3, 0},    {3, -1, 12},
                          {-1, 3, 12}, {-5, -5, 12}, {0, std::numeric_limits<int32_t>::max(), 0}};
    const std::vector<uint16_t> src(16, 5);
    for (const Case& c : cases) {
        std::vector<uint16_t> dst(16, 77);
        EXPECT_EQ(QZ_GaussFilter(src.data(), dst.data(), QZ_IM_EL_US, c.hgh, c.wid, 25), c.status)
            << c.hgh << "x" << c.wid;
        EXPECT_EQ(dst, std::vector<uint16_t>(16, 77));
    }
}

// The SSE and AVX2 forms of the filters follow the process's one SIMD level,
// whether a test forces it or the engine's forced processor type does.
TEST(MultiresSimdForms, FollowTheProcessWideLevel) {
    using vrk::SimdLevel;
    const bool avx2 = vrk::processorSimdLevel() >= SimdLevel::Avx2;
    struct Case {
        SimdLevel level;
        bool sse;
        bool avx2;
    };
    for (const Case& c : {Case{SimdLevel::Scalar, false, false}, Case{SimdLevel::Sse, true, false},
                          Case{SimdLevel::Sse2, true, false}, Case{SimdLevel::Avx2, true, avx2}}) {
        vrk::forceSimdLevel(c.level);
        EXPECT_EQ(vrk::qz::sseEnabled(), c.sse) << static_cast<int>(c.level);
        EXPECT_EQ(vrk::qz::avx2Enabled(), c.avx2) << static_cast<int>(c.level);
    }
    struct TypeCase {
        int32_t type;
        bool sse;
        bool avx2;
    };
    for (const TypeCase& c : {TypeCase{2, false, false}, TypeCase{3, true, false},
                              TypeCase{4, true, avx2}, TypeCase{0, true, avx2}}) {
        QZ_SetCPUType(c.type);
        EXPECT_EQ(vrk::qz::sseEnabled(), c.sse) << c.type;
        EXPECT_EQ(vrk::qz::avx2Enabled(), c.avx2) << c.type;
    }
    vrk::releaseSimdLevel();
}

}  // namespace
