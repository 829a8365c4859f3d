// The two-band and FUSE restorations end to end through the tiled engine:
// settings that leave the bands alone give the input back, the 1 2 3 2 1 low
// pass runs first for its IDs, sizes are refused before anything is taken,
// the mask confines the merge, and every run leaves no thread behind.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RestorationTestSupport.h"

namespace {

using vrk::qz::testing::kFilterDir;
using vrk::qz::testing::threadCount;

// g_calls collects every progress report as (done, total). record returns 1, which cancels the
// run, on the report whose count equals g_stopAt. Because the count is at least 1 after each
// report, a g_stopAt of 0 never cancels.
std::vector<std::pair<int32_t, int32_t>> g_calls;
size_t g_stopAt = 0;
int32_t record(int32_t done, int32_t total) {
    g_calls.emplace_back(done, total);
    return g_calls.size() == g_stopAt ? 1 : 0;
}

// The trace callback ignores its first argument. It keeps the latest message in g_lastTrace and
// all messages in order in g_traces.
std::string g_lastTrace;
std::vector<std::string> g_traces;
void trace(const char*, const char* message) {
    g_lastTrace = message;
    g_traces.emplace_back(message);
}

// Draws integers uniformly from lo to hi inclusive and casts them to T; a fixed seed gives the
// same image on every run.
template <typename T>
std::vector<T> randomImage(size_t n, int32_t lo, int32_t hi, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int32_t> value(lo, hi);
    std::vector<T> image(n);
    for (T& v : image) {
        v = static_cast<T>(value(generator));
    }
    return image;
}

// Sets up each test with the library initialised, the std and identity parameter sets read from
// kFilterDir, a two-band set using std for both bands, and a FUSE set using the identity set for
// both bands. The shared globals are reset and the trace callback is installed. TearDown removes
// both callbacks and checks that the thread count is back to its starting value.
class BandRestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &m_std), 0);
        ASSERT_EQ(
            QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &m_identity),
            0);
        // Flags 0x101 is the setting under which the first test gets its input back unchanged;
        // tests that want the bands restored set flags to 0.
        m_db.id = 4;
        m_db.lowBand = m_std;
        m_db.detailBand = m_std;
        m_db.smoothSize = 3;
        m_db.scale = 50;
        m_db.gain = 1.0f;
        m_db.flags = 0x101;
        m_db.globalScale = 100;
        // With flags 0 and gain 1, FUSE gives every type back in
        // FuseWithNoBandRestoredAndGainOneGivesEveryTypeBack; the tests that restore both bands
        // set flags to 3.
        m_fuse.id = 7;
        m_fuse.flags = 0;
        m_fuse.reduceSigma = 0.8f;
        m_fuse.downSamplFactor = 2.0f;
        m_fuse.expandS = 0.0625f;
        m_fuse.expandT = 0.33f;
        m_fuse.gain = 1.0f;
        m_fuse.bandA = m_identity;
        m_fuse.bandB = m_identity;
        // The globals are shared between tests, so counts, stop point and traces left by an
        // earlier test are cleared here.
        g_calls.clear();
        g_stopAt = 0;
        g_lastTrace.clear();
        g_traces.clear();
        QZ_SetupErrorTraceCallback(trace);
        // The baseline taken here is compared in TearDown, so any thread a run leaves alive fails
        // that test.
        m_threads = threadCount();
    }
    void TearDown() override {
        // Removing the callbacks keeps a later test from reporting into this test's record or
        // trace.
        QZ_SetupProgressCallback(nullptr);
        QZ_SetupErrorTraceCallback(nullptr);
        EXPECT_EQ(threadCount(), m_threads);
    }

    QZ_StdPar m_std{};
    fusebandPars m_identity{};
    QZ_DBEnhPar m_db{};
    QZ_FUSEPar m_fuse{};
    size_t m_threads = 0;
};

std::vector<uint8_t> ramp(int32_t hgh, int32_t wid) {
    std::vector<uint8_t> image(static_cast<size_t>(hgh) * wid);
    for (int32_t r = 0; r < hgh; ++r) {
        for (int32_t c = 0; c < wid; ++c) {
            // The value 40 + c + r / 2 stays within 8 bits for every size used here; at 80x120 the
            // largest is 40 + 119 + 39 = 198.
            image[static_cast<size_t>(r) * wid + c] = static_cast<uint8_t>(40 + c + r / 2);
        }
    }
    return image;
}

TEST_F(BandRestoreTest, TwoBandWithBothBandsLeftAloneGivesARampAndASpikeBack) {
    std::vector<uint8_t> spike(64 * 64, 80);
    spike[30 * 64 + 33] = 110;
    for (const std::vector<uint8_t>& source : {ramp(64, 96), spike}) {
        // The two sources are told apart by size: the ramp is 64x96, the spike 64x64.
        const int32_t wid = source.size() == 64 * 96 ? 96 : 64;
        std::vector<uint8_t> result(source.size(), 0);
        ASSERT_EQ(QZ_ImageRestoreDB2(source.data(), result.data(), 0, &m_db, 64, wid, 3), 0);
        EXPECT_EQ(result, source);
    }
}

TEST_F(BandRestoreTest, TwoBandOutputsTheDetailOrTheLowBandAlone) {
    std::vector<uint8_t> flat(64 * 64, 90);
    std::vector<uint8_t> result(flat.size(), 0);
    m_db.flags = 0x101 | 4;
    ASSERT_EQ(QZ_ImageRestoreDB2(flat.data(), result.data(), 0, &m_db, 64, 64, 3), 0);
    // A flat image has no detail, so the detail band alone is the 8-bit mid value 128, and the low
    // band alone is the input.
    EXPECT_EQ(result, std::vector<uint8_t>(flat.size(), 128));
    m_db.flags = 0x101 | 2;
    ASSERT_EQ(QZ_ImageRestoreDB2(flat.data(), result.data(), 0, &m_db, 64, 64, 3), 0);
    EXPECT_EQ(result, flat);
}

TEST_F(BandRestoreTest, TwoBandRestoresBothBandsWithTheStdSet) {
    QZ_SetupProgressCallback(record);
    // Type 1 is 16-bit, as the uint16_t buffers show, so the detail band is centred on 32768.
    const auto source = randomImage<uint16_t>(96 * 128, 0, 4000, 4);
    std::vector<uint16_t> result(source.size(), 0);
    m_db.flags = 0;
    m_db.gain = 1.5f;
    ASSERT_EQ(QZ_ImageRestoreDB2(source.data(), result.data(), 1, &m_db, 96, 128, 3), 0);
    ASSERT_FALSE(g_calls.empty());
    // The last report is (24, 24), and no report's done count exceeds its total.
    EXPECT_EQ(g_calls.back(), std::make_pair(24, 24));
    for (const auto& call : g_calls) {
        ASSERT_LE(call.first, 24);
    }
    // The image is the restored low band plus the restored detail (around
    // the type's mid value) times the gain.
    std::vector<uint16_t> low(source.size(), 0);
    std::vector<uint16_t> detail(source.size(), 0);
    m_db.flags = 2;
    ASSERT_EQ(QZ_ImageRestoreDB2(source.data(), low.data(), 1, &m_db, 96, 128, 3), 0);
    m_db.flags = 4;
    ASSERT_EQ(QZ_ImageRestoreDB2(source.data(), detail.data(), 1, &m_db, 96, 128, 3), 0);
    int32_t largest = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        // The combined result is checked against low + 1.5 * (detail - 32768), from separate
        // low-only and detail-only runs, to within 2 per pixel.
        const double sum = low[i] + 1.5 * (detail[i] - 32768.0);
        largest = std::max(largest, static_cast<int32_t>(std::abs(result[i] - sum)));
    }
    EXPECT_LE(largest, 2);
    // The std set really changes the low band, so the check above is not trivially met.
    EXPECT_NE(low, source);
    // QZ_ImageRes2Band is the same restoration with one set for both bands.
    std::vector<uint16_t> oneSet(source.size(), 0);
    ASSERT_EQ(QZ_ImageRes2Band(source.data(), oneSet.data(), 1, &m_std, 96, 128, 3, m_db.smoothSize,
                               m_db.scale, 1.5f, 0, m_db.globalScale),
              0);
    // QZ_ImageRes2Band's result must equal QZ_ImageRestoreDB2's exactly.
    EXPECT_EQ(oneSet, result);
}

TEST_F(BandRestoreTest, TwoBandAtHalfTheGlobalScaleKeepsARamp) {
    const std::vector<uint8_t> source = ramp(80, 120);
    std::vector<uint8_t> result(source.size(), 0);
    m_db.globalScale = 50;
    ASSERT_EQ(QZ_ImageRestoreDB2(source.data(), result.data(), 0, &m_db, 80, 120, 3), 0);
    // A 4-pixel border is left out; only the interior must stay within 2 of the ramp.
    for (int32_t r = 4; r < 76; ++r) {
        for (int32_t c = 4; c < 116; ++c) {
            ASSERT_NEAR(result[r * 120 + c], source[r * 120 + c], 2) << r << "," << c;
        }
    }
}

TEST_F(BandRestoreTest, LowPassIdsRunTheLowPassFirstOrAlone) {
    std::vector<uint8_t> column(64 * 64, 0);
    for (int32_t r = 0; r < 64; ++r) {
        column[r * 64 + 20] = 90;
    }
    std::vector<uint8_t> result(column.size(), 0);
    m_db.id = 4 | 0x4000;
    ASSERT_EQ(QZ_ImageRestoreDB2(column.data(), result.data(), 0, &m_db, 64, 64, 3), 0);
    // With 0x4000 a column of 90 is spread across columns as 90 * (1, 2, 3, 2, 1) / 9 = 10, 20,
    // 30, 20, 10.
    const uint8_t expected[] = {0, 10, 20, 30, 20, 10, 0};
    for (int32_t c = 17; c <= 23; ++c) {
        EXPECT_EQ(result[10 * 64 + c], expected[c - 17]) << c;
    }
    // Across rows the column stays as it is.
    m_db.id = 4 | 0x8000;
    ASSERT_EQ(QZ_ImageRestoreDB2(column.data(), result.data(), 0, &m_db, 64, 64, 3), 0);
    // With 0x8000 a column constant down its rows comes back unchanged.
    EXPECT_EQ(result, column);

    ASSERT_EQ(setenv("QZ_LP_VERTICAL_12321_ONLY", "", 1), 0);
    m_db.id = 4 | 0x4000;
    m_db.scale = 1;  // the split would refuse it: the low pass alone is returned
    // unsetenv runs before the ASSERT so a failed assertion cannot leave the variable set for
    // later tests.
    const int32_t status = QZ_ImageRestoreDB2(column.data(), result.data(), 0, &m_db, 64, 64, 3);
    unsetenv("QZ_LP_VERTICAL_12321_ONLY");
    ASSERT_EQ(status, 0);
    // With the variable set, the call succeeds despite scale 1, and column 19 holds the low-pass
    // value 20.
    EXPECT_EQ(result[10 * 64 + 19], 20);
    // Without the variable, the same settings with type 3 are answered with status 20.
    EXPECT_EQ(QZ_ImageRestoreDB2(column.data(), result.data(), 3, &m_db, 64, 64, 3), 20);
}

// One refused setting: image height, scale and global scale.
struct RefusedCase {
    int32_t hgh;
    int32_t scale;
    int32_t globalScale;
};

TEST_F(BandRestoreTest, TwoBandRefusesSizesBeforeTakingAnything) {
    QZ_SetupProgressCallback(record);
    // Scale 5, 51198 and 101, and global scale 0, 101 and -5, are each refused with 12 on a 60x60
    // image.
    const RefusedCase cases[] = {{60, 5, 100},     {60, 50, 0},    {60, 50, 101},
                                 {60, 51198, 100}, {60, 101, 100}, {60, 50, -5}};
    std::vector<uint8_t> image(60 * 60, 1);
    std::vector<uint8_t> result(image.size(), 0);
    for (const RefusedCase& c : cases) {
        // The trace label scale * 1000 + globalScale identifies which case failed.
        SCOPED_TRACE(c.scale * 1000 + c.globalScale);
        m_db.scale = c.scale;
        m_db.globalScale = c.globalScale;
        EXPECT_EQ(QZ_ImageRestoreDB2(image.data(), result.data(), 0, &m_db, c.hgh, 60, 3), 12);
        // rfind with position 0 tests that the latest trace begins with the given text.
        EXPECT_EQ(g_lastTrace.rfind("Invalid scaling parameter", 0), 0u);
        // The setter returns the previous callback, so getting record back shows the refusal kept
        // it installed.
        EXPECT_EQ(QZ_SetupProgressCallback(record), record);
    }
    // No case reported progress, so each was refused before any work began.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_lastTrace.find("Invalid scaling parameter: scale=5%"), std::string::npos);
}

TEST_F(BandRestoreTest, CancellationEndsEachRestorationAtItsFirstStep) {
    QZ_SetupProgressCallback(record);
    std::vector<uint8_t> image = ramp(64, 64);
    std::vector<uint8_t> result(image.size(), 0);
    g_stopAt = 1;
    // g_stopAt 1 cancels at the first report. Both restorations then return 29, and the trace
    // names the step each stopped at.
    EXPECT_EQ(QZ_ImageRestoreDB2(image.data(), result.data(), 0, &m_db, 64, 64, 3), 29);
    EXPECT_EQ(g_lastTrace, "User aborted, step A1");
    g_calls.clear();
    EXPECT_EQ(QZ_ImageRestoreFUSE(image.data(), result.data(), 0, &m_fuse, 64, 64, 0, 0, 3, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
              29);
    EXPECT_EQ(g_lastTrace, "User aborted, step A2");
    // Passing nullptr both uninstalls the callback and shows it was still record.
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), record);
}

TEST_F(BandRestoreTest, ABandThatCannotBeRestoredFailsItsStep) {
    QZ_SetupProgressCallback(record);
    std::vector<uint8_t> image = ramp(64, 64);
    std::vector<uint8_t> result(image.size(), 0);
    // An unknown filter name in the low band's set makes the two-band run fail, and the trace
    // names step A.
    std::strcpy(m_db.lowBand.oriFilter, "nosuch");
    m_db.flags = 0;
    EXPECT_NE(QZ_ImageRestoreDB2(image.data(), result.data(), 0, &m_db, 64, 64, 3), 0);
    EXPECT_EQ(g_lastTrace, "Failed restoring image, step A");
    std::strcpy(m_fuse.bandB.oriFilter, "nosuch");
    // For FUSE, flags 3 makes band B be restored, so its unknown filter fails step B.
    m_fuse.flags = 3;
    EXPECT_NE(QZ_ImageRestoreFUSE(image.data(), result.data(), 0, &m_fuse, 64, 64, 0, 0, 3, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(g_lastTrace, "Failed restoring image, step B");
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), record);
}

// A refused run on an output of its own and in place: it answers status (any
// failure when status is 0) and leaves the output as it was.
void expectOutputKept(const std::vector<uint8_t>& image,
                      const std::function<int32_t(const uint8_t*, uint8_t*)>& run,
                      int32_t status = 0) {
    // Random bytes from seed 17 stand in for an earlier output, so any write is likely to change
    // at least one byte.
    const std::vector<uint8_t> pattern = randomImage<uint8_t>(image.size(), 0, 255, 17);
    for (const bool inPlace : {false, true}) {
        // The count restarts on each pass, so record stops both passes at the same report.
        g_calls.clear();
        std::vector<uint8_t> source = inPlace ? image : pattern;
        std::vector<uint8_t> separate = pattern;
        uint8_t* dst = inPlace ? source.data() : separate.data();
        const std::vector<uint8_t> before(dst, dst + image.size());
        // In place, the source buffer is the destination. Out of place, the input is image and the
        // destination is a separate copy of the pattern.
        const int32_t answer = run(inPlace ? source.data() : image.data(), dst);
        if (status == 0) {
            EXPECT_NE(answer, 0) << inPlace;
        } else {
            EXPECT_EQ(answer, status) << inPlace;
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), dst)) << inPlace;
    }
}

// A band that cannot be restored, or a cancellation at the last reports,
// leaves the caller's image as it was, out of place and in place, whether
// the image is worked on at its own size or shrunk first.
TEST_F(BandRestoreTest, RefusedTwoBandRunLeavesTheDestinationAsItWas) {
    struct Case {
        int32_t globalScale;
        bool lowBandUnknown;
        size_t stopFromEnd;  // 0: a band names an unknown filter; 1: the last report
    };
    // stopFromEnd 2 cancels at the second-to-last report; global scale 50 covers the path where
    // the image is shrunk first.
    const Case cases[] = {{100, false, 0}, {50, false, 0}, {50, true, 0},
                          {100, false, 1}, {50, false, 1}, {50, false, 2}};
    const std::vector<uint8_t> image = ramp(64, 64);
    QZ_SetupProgressCallback(record);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.globalScale) + (c.lowBandUnknown ? " low " : " detail ") +
                     std::to_string(c.stopFromEnd));
        QZ_DBEnhPar set = m_db;
        set.flags = 0;
        set.globalScale = c.globalScale;
        if (c.stopFromEnd == 0) {
            // An unknown filter goes into either the low band's orientation filter or the detail
            // band's enhancement filter.
            std::strcpy(c.lowBandUnknown ? set.lowBand.oriFilter : set.detailBand.enhFilter,
                        "nosuch");
        } else {
            std::vector<uint8_t> counted(image.size());
            g_calls.clear();
            g_stopAt = 0;
            // This counting run never cancels, since g_stopAt is 0, and it finds how many reports
            // a full run makes.
            ASSERT_EQ(QZ_ImageRestoreDB2(image.data(), counted.data(), 0, &set, 64, 64, 3), 0);
            // Example: 24 reports and stopFromEnd 1 give a g_stopAt of 24, the last report;
            // stopFromEnd 2 gives 23.
            g_stopAt = g_calls.size() + 1 - c.stopFromEnd;
        }
        expectOutputKept(image, [&](const uint8_t* src, uint8_t* dst) {
            return QZ_ImageRestoreDB2(src, dst, 0, &set, 64, 64, 3);
        });
    }
}

// A FUSE run stopped at its last report, with or without a mask, leaves
// the caller's image as it was, out of place and in place.
TEST_F(BandRestoreTest, CancelledFuseRunLeavesTheDestinationAsItWas) {
    const std::vector<uint8_t> image = ramp(64, 64);
    std::vector<uint8_t> maskImage(image.size(), 0);
    // The mask is a 32x32 square at rows and cols 16 to 47.
    for (int32_t r = 16; r < 48; ++r) {
        std::fill_n(maskImage.begin() + r * 64 + 16, 32, 1);
    }
    QZ_FUSEMask mask{};
    QZ_InitFUSEMask(&mask);
    m_fuse.gain = 2.0f;
    ASSERT_EQ(QZ_CreateFUSEMask(maskImage.data(), 64, 64, &m_fuse, 1, &mask), 0);
    QZ_SetupProgressCallback(record);
    const QZ_FUSEMask* const regions[] = {nullptr, &mask};
    for (const QZ_FUSEMask* region : regions) {
        SCOPED_TRACE(region != nullptr ? "mask" : "no mask");
        std::vector<uint8_t> counted(image.size());
        g_calls.clear();
        g_stopAt = 0;
        ASSERT_EQ(QZ_ImageRestoreFUSE(image.data(), counted.data(), 0, &m_fuse, 64, 64, 0, 0, 3,
                                      region, nullptr, nullptr, nullptr, nullptr),
                  0);
        // Stopping at the run's own report count cancels on its last report.
        g_stopAt = g_calls.size();
        expectOutputKept(
            image,
            [&](const uint8_t* src, uint8_t* dst) {
                return QZ_ImageRestoreFUSE(src, dst, 0, &m_fuse, 64, 64, 0, 0, 3, region, nullptr,
                                           nullptr, nullptr, nullptr);
            },
            29);
        // The trace shows that both the masked and the unmasked runs reach step B2 before
        // stopping.
        EXPECT_EQ(g_lastTrace, "User aborted, step B2");
    }
    QZ_DestroyFUSEMask(&mask);
}

// Algorithms other than "STDTRQ" take 8-bit images only: a 16-bit FUSE
// restoration of such a band fails its step with the reason in the trace.
TEST_F(BandRestoreTest, SixteenBitBandOfAnEightBitAlgorithmSaysWhy) {
    const auto source = randomImage<uint16_t>(64 * 64, 0, 4000, 9);
    std::vector<uint16_t> result(source.size(), 0);
    // An orientation algorithm of "STD" on a 16-bit image is refused with 20 once flags 3 makes
    // band A be restored.
    std::strcpy(m_fuse.bandA.oriAlgo, "STD");
    m_fuse.flags = 3;
    EXPECT_EQ(QZ_ImageRestoreFUSE(source.data(), result.data(), 1, &m_fuse, 64, 64, 0, 0, 3,
                                  nullptr, nullptr, nullptr, nullptr, nullptr),
              20);
    ASSERT_GE(g_traces.size(), 2u);
    // The second-to-last trace gives the reason, and the last names the step that failed.
    EXPECT_EQ(g_traces[g_traces.size() - 2],
              "Orientation algorithm \"STD\" takes 8-bit images only (type 1 given).");
    EXPECT_EQ(g_lastTrace, "Failed restoring image, step A");
}

TEST_F(BandRestoreTest, FuseUnderAnEmptyMaskKeepsEveryPixel) {
    const auto source = randomImage<uint8_t>(50 * 60, 0, 255, 12);
    std::vector<uint8_t> maskImage(source.size(), 0);
    QZ_FUSEMask mask{};
    QZ_InitFUSEMask(&mask);
    // An all-zero mask, made without a parameter set, marks no pixel, so even gain 3 with both
    // bands restored leaves every pixel as it was.
    ASSERT_EQ(QZ_CreateFUSEMask(maskImage.data(), 50, 60, nullptr, 0, &mask), 0);
    std::vector<uint8_t> result(source.size(), 0);
    m_fuse.gain = 3.0f;
    m_fuse.flags = 3;
    EXPECT_EQ(QZ_ImageRestoreFUSE(source.data(), result.data(), 0, &m_fuse, 50, 60, 0, 0, 3, &mask,
                                  nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(result, source);
    QZ_DestroyFUSEMask(&mask);
}

TEST_F(BandRestoreTest, FusePartOutputsUnderAMaskFillOnlyTheBox) {
    constexpr int32_t hgh = 80, wid = 90;
    const auto source = randomImage<uint8_t>(hgh * wid, 100, 160, 13);
    std::vector<uint8_t> maskImage(source.size(), 0);
    // A single masked pixel gives a small box in mask.top, left, height and width, within which
    // the part outputs are filled.
    maskImage[40 * wid + 45] = 1;
    QZ_FUSEMask mask{};
    QZ_InitFUSEMask(&mask);
    ASSERT_EQ(QZ_CreateFUSEMask(maskImage.data(), hgh, wid, nullptr, 0, &mask), 0);
    std::vector<uint8_t> result(source.size(), 0);
    // The part buffers are prefilled with 1, so cells outside the box must have been written: low
    // to 0 and detail to 128.
    std::vector<uint8_t> low(source.size(), 1), detail(source.size(), 1);
    ASSERT_EQ(QZ_ImageRestoreFUSE(source.data(), result.data(), 0, &m_fuse, hgh, wid, 0, 0, 3,
                                  &mask, low.data(), detail.data(), nullptr, nullptr),
              0);
    for (int32_t r = 0; r < hgh; ++r) {
        for (int32_t c = 0; c < wid; ++c) {
            const size_t i = static_cast<size_t>(r) * wid + c;
            const bool inBox = r >= mask.top && r < mask.top + mask.height && c >= mask.left &&
                               c < mask.left + mask.width;
            if (inBox) {
                // Inside the box, low + detail - 128 rebuilds the source to within 1.
                ASSERT_NEAR(low[i] + detail[i] - 128, source[i], 1) << r << "," << c;
            } else {
                ASSERT_EQ(low[i], 0) << r << "," << c;
                ASSERT_EQ(detail[i], 128) << r << "," << c;
            }
        }
    }
    EXPECT_EQ(result, source);
    QZ_DestroyFUSEMask(&mask);
}

// Types 0, 1 and 2 are unsigned 8-bit, unsigned 16-bit and signed 16-bit, as the buffers show;
// each must come back exactly by both 2 and 3.
TEST_F(BandRestoreTest, FuseWithNoBandRestoredAndGainOneGivesEveryTypeBack) {
    const auto u8 = randomImage<uint8_t>(60 * 70, 0, 255, 1);
    const auto u16 = randomImage<uint16_t>(60 * 70, 0, 65535, 2);
    const auto s16 = randomImage<int16_t>(60 * 70, -32768, 32767, 3);
    std::vector<uint8_t> u8Out(u8.size());
    std::vector<uint16_t> u16Out(u16.size());
    std::vector<int16_t> s16Out(s16.size());
    for (float factor : {2.0f, 3.0f}) {
        m_fuse.downSamplFactor = factor;
        ASSERT_EQ(QZ_ImageRestoreFUSE(u8.data(), u8Out.data(), 0, &m_fuse, 60, 70, 0, 0, 3, nullptr,
                                      nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(QZ_ImageRestoreFUSE(u16.data(), u16Out.data(), 1, &m_fuse, 60, 70, 0, 0, 3,
                                      nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(QZ_ImageRestoreFUSE(s16.data(), s16Out.data(), 2, &m_fuse, 60, 70, 0, 0, 3,
                                      nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(u8Out, u8);
        EXPECT_EQ(u16Out, u16);
        EXPECT_EQ(s16Out, s16);
    }
}

TEST_F(BandRestoreTest, FuseWithIdentityBandsAndItsPartOutputs) {
    // A detail within the 8-bit range around 128: nothing saturates.
    const auto source = randomImage<uint8_t>(64 * 80, 100, 160, 8);
    std::vector<uint8_t> result(source.size());
    std::vector<uint8_t> low(source.size()), detail(source.size()), restoredLow(source.size()),
        restoredDetail(source.size());
    m_fuse.flags = 3;
    ASSERT_EQ(
        QZ_ImageRestoreFUSE(source.data(), result.data(), 0, &m_fuse, 64, 80, 0, 0, 3, nullptr,
                            low.data(), detail.data(), restoredLow.data(), restoredDetail.data()),
        0);
    // With identity bands, each restored band stays within 1 of its unrestored band, and low +
    // detail - 128 stays within 1 of the source.
    for (size_t i = 0; i < source.size(); ++i) {
        ASSERT_NEAR(result[i], source[i], 1) << i;
        ASSERT_NEAR(restoredLow[i], low[i], 1) << i;
        ASSERT_NEAR(restoredDetail[i], detail[i], 1) << i;
        ASSERT_NEAR(low[i] + detail[i] - 128, source[i], 1) << i;
    }
}

TEST_F(BandRestoreTest, FuseRefusesFactorsAndSmallBands) {
    std::vector<uint8_t> image(200 * 300, 7);
    std::vector<uint8_t> result(image.size());
    m_fuse.downSamplFactor = 4.0f;
    // A factor of 4 fails inside QZ_ResampleDownX23 with 20, and the trace names that call.
    EXPECT_EQ(QZ_ImageRestoreFUSE(image.data(), result.data(), 0, &m_fuse, 200, 300, 0, 0, 3,
                                  nullptr, nullptr, nullptr, nullptr, nullptr),
              20);
    EXPECT_EQ(g_lastTrace, "Failed QZ_ResampleDownX23");
    m_fuse.downSamplFactor = 0.5f;
    // A factor of 0.5 is refused with 12.
    EXPECT_EQ(QZ_ImageRestoreFUSE(image.data(), result.data(), 0, &m_fuse, 200, 300, 0, 0, 3,
                                  nullptr, nullptr, nullptr, nullptr, nullptr),
              12);
    m_fuse.downSamplFactor = 3.0f;
    // By 3, 9 rows give a 3-row low band, and the run is refused with 12; the trace shows the
    // computed low-band sizes.
    EXPECT_EQ(QZ_ImageRestoreFUSE(image.data(), result.data(), 0, &m_fuse, 9, 300, 0, 0, 3, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
              12);
    EXPECT_EQ(g_lastTrace,
              "Invalid down sample parameter: par->downSamplFactor=3 => hgh=9, wid=300, "
              "lpSizeY=3, lpSizeX=100");
    // A negative size is refused before the part output buffer is sized from it.
    std::vector<uint8_t> part(image.size());
    // Height -200 gives low-band sizes of 0 and is refused with 12, although a part output buffer
    // is supplied.
    EXPECT_EQ(QZ_ImageRestoreFUSE(image.data(), result.data(), 0, &m_fuse, -200, 300, 0, 0, 3,
                                  nullptr, part.data(), nullptr, nullptr, nullptr),
              12);
    EXPECT_EQ(g_lastTrace,
              "Invalid down sample parameter: par->downSamplFactor=3 => hgh=-200, wid=300, "
              "lpSizeY=0, lpSizeX=0");
}

TEST_F(BandRestoreTest, FuseMaskConfinesTheMergeAndTheLimits) {
    constexpr int32_t hgh = 120, wid = 140;
    const auto source = randomImage<uint8_t>(hgh * wid, 0, 255, 9);
    std::vector<uint8_t> maskImage(hgh * wid, 0);
    // The mask covers rows 50 to 59 and cols 60 to 74.
    for (int32_t r = 50; r < 60; ++r) {
        for (int32_t c = 60; c < 75; ++c) {
            maskImage[r * wid + c] = 1;
        }
    }
    QZ_FUSEMask mask{};
    QZ_InitFUSEMask(&mask);
    m_fuse.flags = 3;
    m_fuse.gain = 2.0f;
    ASSERT_EQ(QZ_CreateFUSEMask(maskImage.data(), hgh, wid, &m_fuse, 1, &mask), 0);
    for (int32_t limit : {0, 1}) {
        SCOPED_TRACE(limit);
        std::vector<uint8_t> result(source.size(), 0);
        // With limit 0, both limits are 0. With limit 1, they are 10 and 200, and masked pixels
        // must end within them.
        ASSERT_EQ(
            QZ_ImageRestoreFUSE(source.data(), result.data(), 0, &m_fuse, hgh, wid, limit * 10,
                                limit * 200, 3, &mask, nullptr, nullptr, nullptr, nullptr),
            0);
        size_t changed = 0;
        for (int32_t i = 0; i < hgh * wid; ++i) {
            if (maskImage[i] == 0) {
                // Outside the mask every pixel must equal the source exactly.
                ASSERT_EQ(result[i], source[i]) << i;
            } else {
                changed += result[i] != source[i];
                if (limit != 0) {
                    ASSERT_GE(result[i], 10);
                    ASSERT_LE(result[i], 200);
                }
            }
        }
        // At least one masked pixel must change, or the confinement would hold trivially.
        EXPECT_GT(changed, 0u);
    }
    // A mask made for a larger image is refused.
    std::vector<uint8_t> small(60 * 60, 0);
    // A mask made for a 120x140 image is refused with 12 on a 60x60 image, even in place.
    EXPECT_EQ(QZ_ImageRestoreFUSE(small.data(), small.data(), 0, &m_fuse, 60, 60, 0, 0, 3, &mask,
                                  nullptr, nullptr, nullptr, nullptr),
              12);
    QZ_DestroyFUSEMask(&mask);
}

}  // namespace
