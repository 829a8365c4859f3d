// The split into low and detail bands and the merge back, per element type,
// and the float merge limited to the range of the image being restored.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <vector>

#include "BandSplit.h"

namespace {

// Eight-bit detail is kept around an offset of 128 and saturates: 200−190+128 = 138, 200−10+128 =
// 318 clips to 255, and 0−255+128 = −127 clips to 0.
TEST(BandSplitTest, EightBitSplitAndMergeRoundTripAndSaturate) {
    std::vector<uint8_t> source = {200, 200, 0};
    std::vector<uint8_t> band = {190, 10, 255};
    ASSERT_EQ(QZ_SplitBands(source.data(), band.data(), 3, 0), 0);
    EXPECT_EQ(band, (std::vector<uint8_t>{138, 255, 0}));
    std::vector<uint8_t> low = {190};
    std::vector<uint8_t> detail = {138};
    // The merge writes into the detail buffer the low sample plus the gain times the detail minus
    // the offset: 190 + (138−128)·1 = 200.
    ASSERT_EQ(QZ_MergeBands(low.data(), detail.data(), 1, 0, 1.0f, nullptr, nullptr, 0), 0);
    EXPECT_EQ(detail[0], 200);
}

// Type 1 uses offset 32768: 1000 + (32868−32768)·2 = 1200, and 100 + (0−32768)·2 clips to 0. Type
// 2 is signed with no offset: 30000 − (−100) = 30100.
TEST(BandSplitTest, SixteenBitMergeAppliesTheGainAroundTheOffset) {
    std::vector<uint16_t> low = {1000, 100};
    std::vector<uint16_t> detail = {32868, 0};
    ASSERT_EQ(QZ_MergeBands(low.data(), detail.data(), 2, 1, 2.0f, nullptr, nullptr, 1), 0);
    EXPECT_EQ(detail, (std::vector<uint16_t>{1200, 0}));
    std::vector<int16_t> sLow = {-100};
    std::vector<int16_t> sSource = {30000};
    ASSERT_EQ(QZ_SplitBands(sSource.data(), sLow.data(), 1, 2), 0);
    EXPECT_EQ(sLow[0], 30100);
}

struct FloatMergeCase {
    int32_t rangeType;
    float detail;
    float low;
    float expected;
};

// Float samples take no offset or rounding. The last argument picks the clip range: 0 gives [0,
// 255], 1 gives [0, 65535], 2 gives [−32768, 32767].
TEST(BandSplitTest, FloatMergeKeepsTheImageTypesRange) {
    const FloatMergeCase cases[] = {
        {0, 300.0f, 10.0f, 255.0f},     {0, -50.0f, 10.0f, 0.0f},
        {1, 3000.0f, 1000.0f, 4000.0f}, {1, 70000.0f, 0.0f, 65535.0f},
        {2, -3000.0f, 0.0f, -3000.0f},  {2, -40000.0f, 0.0f, -32768.0f},
        {0, 0.25f, 100.5f, 100.75f},
    };
    for (const FloatMergeCase& c : cases) {
        SCOPED_TRACE(c.rangeType);
        float band = c.detail;
        ASSERT_EQ(QZ_MergeBands(&c.low, &band, 1, 7, 1.0f, nullptr, nullptr, c.rangeType), 0);
        EXPECT_EQ(band, c.expected);
    }
}

// Where the mask byte is 0 the source sample is copied, elsewhere 10 + 5·2 = 20.
TEST(BandSplitTest, MaskKeepsTheSourceWhereItIsZero) {
    const std::vector<float> low = {10.0f, 10.0f};
    const std::vector<float> source = {3.0f, 3.0f};
    const std::vector<uint8_t> mask = {0, 1};
    std::vector<float> band = {5.0f, 5.0f};
    ASSERT_EQ(QZ_MergeBands(low.data(), band.data(), 2, 7, 2.0f, source.data(), mask.data(), 0), 0);
    EXPECT_EQ(band, (std::vector<float>{3.0f, 20.0f}));
}

TEST(BandSplitTest, OtherTypesAreRefused) {
    int32_t a = 0, b = 0;
    EXPECT_EQ(QZ_SplitBands(&a, &b, 1, 3), 20);
    EXPECT_EQ(QZ_MergeBands(&a, &b, 1, 3, 1.0f, nullptr, nullptr, 0), 20);
}

// Progress seen by the caller's callback.
std::vector<std::pair<int32_t, int32_t>> g_calls;
int32_t record(int32_t done, int32_t total) {
    g_calls.emplace_back(done, total);
    return 0;
}

// The expected values fit phases spanning 2, 4, 16 and 2 of the 24 steps, each step(1, 2) landing
// halfway in: 1, 2+2, 6+8 and 22+1.
TEST(BandSplitTest, ProgressMapsFourPhasesOntoTwentyFourSteps) {
    g_calls.clear();
    QZ_SetupProgressCallback(record);
    {
        vrk::qz::BandProgressScope scope;
        EXPECT_EQ(vrk::qz::BandProgressScope::step(1, 2), false);  // no phase yet
        for (int32_t phase = 1; phase <= 4; ++phase) {
            vrk::qz::BandProgressScope::phase(phase);
            vrk::qz::BandProgressScope::step(1, 2);
        }
    }
    EXPECT_EQ(g_calls,
              (std::vector<std::pair<int32_t, int32_t>>{{1, 24}, {4, 24}, {14, 24}, {23, 24}}));
    // Passing nullptr hands back the callback that was set.
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), record);
}

}  // namespace
