// The multi-band enhancement: bands left alone add up to the input, an
// amplified band adds its detail once more, each mode runs the band's own
// restorations, the band plan follows the limits, refused sets take nothing,
// each band's offset lands in the caller's set, and runs and cancellations
// leave no thread behind.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RestorationTestSupport.h"

namespace {

using vrk::qz::testing::kFilterDir;
using vrk::qz::testing::threadCount;

int32_t g_calls = 0;
int32_t g_answer = 0;
int32_t answer(int32_t, int32_t) {
    ++g_calls;
    return g_answer;
}

std::vector<uint8_t> smoothNoise(int32_t hgh, int32_t wid, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int32_t> value(-20, 20);
    std::vector<uint8_t> image(static_cast<size_t>(hgh) * wid);
    for (int32_t r = 0; r < hgh; ++r) {
        for (int32_t c = 0; c < wid; ++c) {
            image[static_cast<size_t>(r) * wid + c] =
                static_cast<uint8_t>(100 + (r + c) / 4 + value(generator));
        }
    }
    return image;
}

class MultiBandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &m_std), 0);
        ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &m_w), 0);
        m_set.id = 6;
        m_set.resolution = 0.1;
        m_set.bandCount = 4;
        const double limits[] = {0.05, 0.08, 0.1, 0.2};
        for (int32_t k = 0; k < 4; ++k) {
            m_set.bands[k].mode = 0;
            m_set.bands[k].amp = 1.0;
            m_set.bands[k].sigmaFactor = 1.0;
            m_set.bands[k].limit = limits[k];
            m_set.bands[k].w = m_w;
            m_set.bands[k].std = m_std;
        }
        g_calls = 0;
        g_answer = 0;
        m_threads = threadCount();
    }
    void TearDown() override {
        QZ_SetupProgressCallback(nullptr);
        EXPECT_EQ(threadCount(), m_threads);
    }

    QZ_StdPar m_std{};
    QZ_WPar m_w{};
    QZ_MBEnhPar m_set{};
    size_t m_threads = 0;
};

TEST_F(MultiBandTest, BandsLeftAloneAddUpToTheInput) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 1);
    std::vector<uint8_t> result(source.size(), 0);
    ASSERT_EQ(QZ_MBEnhancement(source.data(), 0, 128, 128, 0.1, &m_set, result.data()), 0);
    // Three bands, each detail rounded to an integer once.
    for (size_t i = 0; i < source.size(); ++i) {
        ASSERT_NEAR(result[i], source[i], 2) << i;
    }
}

TEST_F(MultiBandTest, DecompositionFollowsTheLimits) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 2);
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 128, 128, 0.1, &m_set, &bands), 0);
    EXPECT_EQ(bands.first, 0);
    EXPECT_EQ(bands.last, 2);
    EXPECT_EQ(bands.slots[0].hgh, 63);
    EXPECT_EQ(bands.slots[0].type, 0);
    EXPECT_EQ(bands.slots[1].hgh, 102);
    EXPECT_EQ(bands.slots[1].type, 2);
    EXPECT_EQ(bands.slots[2].wid, 128);
    EXPECT_EQ(QZ_MBandsIsAllValid(&bands), 1);
    EXPECT_NEAR(bands.mean, 132.0 / 255.0, 0.02);
    double lo = 0.0, hi = 0.0;
    QZ_MBGetDisplayRange(&m_set, 128, 128, 0.1, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.1 * 50 / 128);
    EXPECT_DOUBLE_EQ(hi, 0.1);
    QZ_MBandsDestroy(&bands);
}

// Sizes are taken as 16-bit values, as the header says: a height of 65536
// rows more is the same height.
TEST_F(MultiBandTest, SizesAreTakenAsTheirLow16Bits) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 2);
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 65536 + 128, 128, 0.1, &m_set, &bands), 0);
    EXPECT_EQ(bands.hgh, 128);
    EXPECT_EQ(bands.slots[2].hgh, 128);
    QZ_MBandsDestroy(&bands);
}

// What a caller that filters single bands again relies on: invalidating
// marks exactly the slots named, and destroying frees the images but keeps
// the sizes.
TEST_F(MultiBandTest, BandRecordsTellWhichBandsAreValid) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 2);
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 128, 128, 0.1, &m_set, &bands), 0);
    ASSERT_EQ(QZ_MBandsIsAllValid(&bands), 1);
    EXPECT_EQ(QZ_MBandsInvalidateBand(&bands, 1), 0);
    EXPECT_EQ(QZ_MBandsIsBandValid(&bands, 0), 1);
    EXPECT_EQ(QZ_MBandsIsBandValid(&bands, 1), 0);
    EXPECT_EQ(QZ_MBandsIsBandValid(&bands, 2), 1);
    EXPECT_EQ(QZ_MBandsIsAllValid(&bands), 0);
    EXPECT_EQ(QZ_MBandsInvalidateAll(&bands), 0);
    for (int32_t k = 0; k < 20; ++k) {
        EXPECT_EQ(QZ_MBandsIsBandValid(&bands, k), 0) << k;
    }
    EXPECT_EQ(QZ_MBandsDestroy(&bands), 0);
    for (const QZ_MBandSlot& slot : bands.slots) {
        EXPECT_EQ(slot.data, nullptr);
    }
    EXPECT_EQ(bands.slots[1].hgh, 102);
    EXPECT_EQ(bands.slots[2].wid, 128);
    EXPECT_EQ(bands.last, 2);
}

TEST_F(MultiBandTest, AmplifiedBandAddsItsDetailOnceMore) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 3);
    QZ_MBands bands, filtered;
    QZ_MBandsInit(&bands);
    QZ_MBandsInit(&filtered);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 128, 128, 0.1, &m_set, &bands), 0);
    m_set.bands[2].amp = 2.0;
    ASSERT_EQ(QZ_MBEnhFilterBands(&bands, &m_set, &filtered), 0);
    std::vector<uint8_t> result(source.size(), 0);
    ASSERT_EQ(QZ_MBEnhReconstructBands(&filtered, &m_set, result.data()), 0);
    const auto* detail = static_cast<const int16_t*>(bands.slots[2].data);
    for (size_t i = 0; i < source.size(); ++i) {
        ASSERT_NEAR(result[i] - source[i], detail[i], 2) << i;
    }
    // Every band is valid now: filtering again does nothing.
    m_set.bands[2].amp = 7.0;
    ASSERT_EQ(QZ_MBEnhFilterBands(&bands, &m_set, &filtered), 0);
    EXPECT_EQ(static_cast<const int16_t*>(filtered.slots[2].data)[5], 2 * detail[5]);
    QZ_MBandsDestroy(&bands);
    QZ_MBandsDestroy(&filtered);
}

TEST_F(MultiBandTest, OneBandHoldsTheWholeImage) {
    const std::vector<uint8_t> source = smoothNoise(64, 80, 4);
    std::vector<uint8_t> result(source.size(), 0);
    m_set.bandCount = 1;
    m_set.bands[0].limit = 1.0;
    ASSERT_EQ(QZ_MBEnhancement(source.data(), 0, 64, 80, 0.1, &m_set, result.data()), 0);
    EXPECT_EQ(result, source);
}

// Each band's W filter takes its offset from the caller's set, which keeps
// it: the residual's mean for band 0, 0.0 for the detail bands.
TEST_F(MultiBandTest, FilteringWritesEachBandsOffsetIntoTheCallersSet) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 5);
    std::vector<uint8_t> result(source.size(), 0);
    m_set.bands[0].mode = 1;
    m_set.bands[1].mode = 2;
    m_set.bands[2].mode = 3;
    // Band 0's W filter gives back its offset alone (w0 1, w2 0, w4 1).
    const float offsetOnly[6] = {1.0f, 0.0f, 0.0f, 0.25f, 1.0f, 1.0f};
    std::memcpy(m_set.bands[0].w.wPar, offsetOnly, sizeof offsetOnly);
    for (int32_t k = 0; k < 4; ++k) {
        m_set.bands[k].w.wPar[3] = 0.25f;
    }
    QZ_MBEnhPar expected = m_set;
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 128, 128, 0.1, &m_set, &bands), 0);
    ASSERT_EQ(bands.last, 2);
    expected.bands[0].w.wPar[3] = static_cast<float>(bands.mean);
    expected.bands[1].w.wPar[3] = 0.0f;
    expected.bands[2].w.wPar[3] = 0.0f;

    ASSERT_EQ(QZ_MBEnhancement(source.data(), 0, 128, 128, 0.1, &m_set, result.data()), 0);
    EXPECT_EQ(std::memcmp(&expected, &m_set, sizeof(m_set)), 0);

    // The whole residual becomes the mean's level.
    QZ_MBands filtered;
    QZ_MBandsInit(&filtered);
    m_set.bands[0].w.wPar[3] = 0.25f;
    ASSERT_EQ(QZ_MBEnhFilterBand(&bands, &m_set, &filtered, 0), 0);
    EXPECT_FLOAT_EQ(m_set.bands[0].w.wPar[3], static_cast<float>(bands.mean));
    const auto* residual = static_cast<const uint8_t*>(filtered.slots[0].data);
    const int32_t level = static_cast<int32_t>(bands.mean * 255.0 + 0.5);
    for (int32_t i = 0; i < filtered.slots[0].hgh * filtered.slots[0].wid; ++i) {
        ASSERT_NEAR(residual[i], level, 2) << i;
    }
    QZ_MBandsDestroy(&bands);
    QZ_MBandsDestroy(&filtered);
}

// Mode 2 runs each band's own Std set, mode 3 its own W set and then that
// Std set; every band is filtered, and the result is the filtered bands
// added up. The band sets differ, so a band filtered with its neighbour's set,
// a band left out or the two passes swapped all change the output.
TEST_F(MultiBandTest, ModesRunEachBandsOwnRestorations) {
    const std::vector<uint8_t> source = smoothNoise(128, 128, 9);
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 128, 128, 0.1, &m_set, &bands), 0);
    ASSERT_EQ(bands.first, 0);
    ASSERT_EQ(bands.last, 2);
    for (int32_t k = 0; k <= 2; ++k) {
        m_set.bands[k].std.enhPar[2] = 0.4f + 0.2f * static_cast<float>(k);
        m_set.bands[k].w.wPar[2] = 0.25f + 0.25f * static_cast<float>(k);
    }
    for (const int32_t mode : {2, 3}) {
        SCOPED_TRACE(mode);
        QZ_MBEnhPar set = m_set;
        for (int32_t k = 0; k <= 2; ++k) {
            set.bands[k].mode = mode;
        }
        // A record of the same geometry to hold the expected bands.
        QZ_MBEnhPar copyAll = m_set;
        QZ_MBands expected, filtered;
        QZ_MBandsInit(&expected);
        QZ_MBandsInit(&filtered);
        ASSERT_EQ(QZ_MBEnhFilterBands(&bands, &copyAll, &expected), 0);
        ASSERT_EQ(QZ_MBandsIsAllValid(&expected), 1);
        for (int32_t k = 0; k <= 2; ++k) {
            const QZ_MBandSlot& in = bands.slots[k];
            const QZ_MBEnhBand& band = set.bands[k];
            QZ_WPar w = band.w;
            w.wPar[3] = k == 0 ? static_cast<float>(bands.mean) : 0.0f;
            std::vector<int16_t> dynamics(static_cast<size_t>(in.hgh) * in.wid);
            const void* stdInput = in.data;
            if (mode == 3) {
                ASSERT_EQ(QZ_WRestore2(in.data, dynamics.data(), in.type, &w, in.hgh, in.wid, 3, 0),
                          0);
                stdInput = dynamics.data();
            }
            ASSERT_EQ(QZ_ImageRestore2(stdInput, expected.slots[k].data, in.type, &band.std, in.hgh,
                                       in.wid, 3, 0),
                      0);
        }
        ASSERT_EQ(QZ_MBEnhFilterBands(&bands, &set, &filtered), 0);
        ASSERT_EQ(QZ_MBandsIsAllValid(&filtered), 1);
        for (int32_t k = 0; k <= 2; ++k) {
            const QZ_MBandSlot& slot = filtered.slots[k];
            const size_t bytes = static_cast<size_t>(slot.hgh) * slot.wid * (k == 0 ? 1 : 2);
            EXPECT_EQ(std::memcmp(slot.data, expected.slots[k].data, bytes), 0) << "band " << k;
        }
        std::vector<uint8_t> wanted(source.size(), 0), result(source.size(), 1);
        ASSERT_EQ(QZ_MBEnhReconstructBands(&expected, &set, wanted.data()), 0);
        ASSERT_EQ(QZ_MBEnhancement(source.data(), 0, 128, 128, 0.1, &set, result.data()), 0);
        EXPECT_EQ(result, wanted);
        QZ_MBandsDestroy(&expected);
        QZ_MBandsDestroy(&filtered);
    }
    QZ_MBandsDestroy(&bands);
}

// Equal limits make two bands of one size; the bands still add up.
TEST_F(MultiBandTest, EqualLimitsGiveBandsOfEqualSize) {
    m_set.bands[1].limit = m_set.bands[0].limit;
    const std::vector<uint8_t> source = smoothNoise(128, 128, 8);
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, 128, 128, 0.1, &m_set, &bands), 0);
    EXPECT_EQ(bands.first, 0);
    EXPECT_EQ(bands.slots[0].hgh, 64);
    EXPECT_EQ(bands.slots[1].hgh, 64);
    QZ_MBandsDestroy(&bands);
    std::vector<uint8_t> result(source.size(), 0);
    ASSERT_EQ(QZ_MBEnhancement(source.data(), 0, 128, 128, 0.1, &m_set, result.data()), 0);
    for (size_t i = 0; i < source.size(); ++i) {
        ASSERT_NEAR(result[i], source[i], 2) << i;
    }
}

struct RefusedCase {
    const char* name;
    int32_t bandCount;
    double limit1;
    int32_t status;
};

TEST_F(MultiBandTest, RefusedSetsAndImagesTakeNothing) {
    const RefusedCase cases[] = {
        {"no bands", 0, 0.08, 32},           {"too many bands", 21, 0.08, 32},
        {"descending limits", 4, 0.04, 32},  {"zero limit", 4, 0.0, 32},
        {"empty band", 4, 0.05 * 200.0, 32},
    };
    const std::vector<uint8_t> source = smoothNoise(64, 64, 6);
    std::vector<uint8_t> result(source.size(), 0);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        QZ_MBEnhPar set = m_set;
        set.bandCount = c.bandCount;
        set.bands[1].limit = c.limit1;
        EXPECT_EQ(QZ_MBEnhancement(source.data(), 0, 64, 64, 0.1, &set, result.data()), c.status);
    }
    // An image too small for the coarsest band in use, and no resolution.
    EXPECT_EQ(QZ_MBEnhancement(source.data(), 0, 30, 30, 0.1, &m_set, result.data()), 12);
    EXPECT_EQ(QZ_MBEnhancement(source.data(), 0, 64, 64, 0.0, &m_set, result.data()), 12);
    EXPECT_EQ(QZ_MBEnhancement(source.data(), 3, 64, 64, 0.1, &m_set, result.data()), 20);
    QZ_MBands bands;
    QZ_MBandsInit(&bands);
    EXPECT_EQ(QZ_MBandsInvalidateBand(&bands, 20), 32);
    EXPECT_EQ(QZ_MBandsIsBandValid(&bands, -1), 0);
}

TEST_F(MultiBandTest, CancellationInABandFilterEndsTheRun) {
    QZ_SetupProgressCallback(answer);
    const std::vector<uint8_t> source = smoothNoise(128, 128, 7);
    std::vector<uint8_t> result(source.size(), 0);
    m_set.bands[2].mode = 2;
    g_answer = 1;
    EXPECT_EQ(QZ_MBEnhancement(source.data(), 0, 128, 128, 0.1, &m_set, result.data()), 29);
    EXPECT_GT(g_calls, 0);
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), answer);
}

}  // namespace
