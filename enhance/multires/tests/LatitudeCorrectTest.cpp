// Latitude correction: identity level curves give the input back, the steps
// reported follow the pyramid's depth, gains and exponents other than 1
// match an independent model, a flat image reports the neutral stretch, and
// cancellation and bad types end the run.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "LatitudePyramid.h"

namespace {

// A curve giving 1 for every level and size, passed as both gain and exponent by the identity
// tests.
double one(int32_t, int32_t) {
    return 1.0;
}

// Progress calls in the order they came, as (done, total) pairs.
std::vector<std::pair<int32_t, int32_t>> g_calls;
size_t g_stopAt = 0;
// Returns 1 on the g_stopAt-th call, and the run then ends as cancelled. With g_stopAt at 0 the
// count is at least 1 after the append, so it never cancels.
int32_t record(int32_t done, int32_t total) {
    g_calls.emplace_back(done, total);
    return g_calls.size() == g_stopAt ? 1 : 0;
}

// Resets the shared progress state before each test and unhooks the progress callback after it, so
// record never sees another test's run.
class LatitudeCorrectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_stopAt = 0;
    }
    void TearDown() override { QZ_SetupProgressCallback(nullptr); }
};

// The fixed seed gives each test the same pixels on every run.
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

TEST_F(LatitudeCorrectTest, IdentityCurvesReturnTheInputWithinOneAndCountTheSteps) {
    QZ_SetupProgressCallback(record);
    const auto source = randomImage<uint8_t>(480 * 640, 0, 255, 3);
    std::vector<uint8_t> result(source.size());
    // Starting at -1 shows that the call writes both outputs. With flag 0x200 both come back 0.
    double slope = -1.0, offset = -1.0;
    ASSERT_EQ(QZ_LatitudeCorrectU(source.data(), 480, 640, result.data(), 0, one, one, &slope,
                                  &offset, 0x200),
              0);
    for (size_t i = 0; i < source.size(); ++i) {
        ASSERT_LE(std::abs(result[i] - source[i]), 1) << i;
    }
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(offset, 0.0);
    // 512 x 1024 has 8 levels: 3 x 8 + 2 steps, the last one complete.
    ASSERT_EQ(g_calls.size(), 26u);
    // Counting starts at 1, and the first call already carries the total of 26.
    EXPECT_EQ(g_calls.front(), std::make_pair(1, 26));
    EXPECT_EQ(g_calls.back(), std::make_pair(26, 26));
}

// Level 0 gets a gain of 1.5, level 1 gets 1.75, and so on. The second argument is not used.
double levelGain(int32_t level, int32_t) {
    return 1.5 + 0.25 * level;
}
// An exponent of 0.6 at level 0, 0.75 at level 1, rising by 0.15 per level.
double levelExponent(int32_t level, int32_t) {
    return 0.6 + 0.15 * level;
}

// Flag 0x200 with a gain and an exponent per level on a padded 12 x 14
// image, against tools/latitude_reference.py (double precision).
TEST_F(LatitudeCorrectTest, LevelGainsAndExponentsMatchTheModel) {
    // The file holds a comment line, then height and width, then height x width source pixels and
    // as many expected results, all as text.
    std::ifstream file(QZ_LATITUDE_TEST_DATA "latitude_reference.txt");
    std::string comment;
    std::getline(file, comment);
    int32_t hgh = 0;
    int32_t wid = 0;
    file >> hgh >> wid;
    ASSERT_EQ(hgh, 12);
    const size_t pixels = static_cast<size_t>(hgh) * wid;
    std::vector<uint8_t> source(pixels);
    std::vector<int32_t> expected(pixels);
    for (uint8_t& v : source) {
        // Read through int32_t, since extracting into uint8_t would read one character rather than
        // a number.
        int32_t value = 0;
        file >> value;
        v = static_cast<uint8_t>(value);
    }
    for (int32_t& v : expected) {
        file >> v;
    }
    // good() after the last read shows every value was present, so a short file fails here and is
    // not compared against zeros.
    ASSERT_TRUE(file.good());
    std::vector<uint8_t> result(pixels, 0);
    double slope = -1.0;
    double offset = -1.0;
    ASSERT_EQ(QZ_LatitudeCorrectU(source.data(), hgh, wid, result.data(), 0, levelGain,
                                  levelExponent, &slope, &offset, 0x200),
              0);
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(offset, 0.0);
    // Single precision against double: a value next to a whole number may
    // truncate one step apart.
    for (size_t i = 0; i < pixels; ++i) {
        ASSERT_NEAR(result[i], expected[i], 1) << i;
    }
}

// Type code 1 selects uint16 and 2 selects int16, as 0 selects uint8 above. 37 x 53 has odd sides
// in both directions.
TEST_F(LatitudeCorrectTest, SignedAndUnsignedSixteenBitIdentity) {
    const auto u16 = randomImage<uint16_t>(37 * 53, 0, 65535, 5);
    std::vector<uint16_t> u16Out(u16.size());
    const auto s16 = randomImage<int16_t>(37 * 53, -32768, 32767, 6);
    std::vector<int16_t> s16Out(s16.size());
    double slope = 0.0, offset = 0.0;
    ASSERT_EQ(
        QZ_LatitudeCorrectU(u16.data(), 37, 53, u16Out.data(), 1, one, one, &slope, &offset, 0x200),
        0);
    ASSERT_EQ(
        QZ_LatitudeCorrectU(s16.data(), 37, 53, s16Out.data(), 2, one, one, &slope, &offset, 0x200),
        0);
    for (size_t i = 0; i < u16.size(); ++i) {
        // The subtraction happens in int after promotion, so a negative difference does not wrap.
        ASSERT_LE(std::abs(u16Out[i] - u16[i]), 1) << i;
        ASSERT_LE(std::abs(s16Out[i] - s16[i]), 1) << i;
    }
}

TEST_F(LatitudeCorrectTest, FlatImageReportsTheNeutralStretchInPlace) {
    // The same buffer is both source and result, so the correction runs in place.
    std::vector<uint16_t> image(20 * 30, 1234);
    // The starting values 0 and -1 differ from the expected 1 and 0, so both outputs are shown to
    // be written.
    double slope = 0.0, offset = -1.0;
    ASSERT_EQ(QZ_LatitudeCorrection(image.data(), 20, 30, image.data(), one, one, &slope, &offset),
              0);
    EXPECT_EQ(slope, 1.0);
    EXPECT_EQ(offset, 0.0);
    for (uint16_t v : image) {
        ASSERT_NEAR(v, 1234, 1);
    }
}

TEST_F(LatitudeCorrectTest, StretchPutsThePercentilesOnTheInputs) {
    // A ramp whose contrast the curves double: the stretch brings the
    // spread back to the input's.
    std::vector<uint8_t> ramp(64 * 64);
    for (size_t i = 0; i < ramp.size(); ++i) {
        // Each row rises from 60 to 186 in steps of 2. Column 1 holds 62 and column 62 holds 184,
        // the two pixels checked.
        ramp[i] = static_cast<uint8_t>(60 + (i % 64) * 2);
    }
    std::vector<uint8_t> result(ramp.size());
    double slope = 0.0, offset = 0.0;
    // A lambda without captures converts to the plain curve function type.
    const auto two = [](int32_t, int32_t) { return 2.0; };
    ASSERT_EQ(QZ_LatitudeCorrect(ramp.data(), 64, 64, result.data(), 0, two, one, &slope, &offset),
              0);
    EXPECT_GT(slope, 0.0);
    EXPECT_NEAR(result[64 * 32 + 1], ramp[64 * 32 + 1], 4);
    EXPECT_NEAR(result[64 * 32 + 62], ramp[64 * 32 + 62], 4);
}

TEST_F(LatitudeCorrectTest, CancellationAndBadTypesEndTheRun) {
    QZ_SetupProgressCallback(record);
    std::vector<uint8_t> image(16 * 16, 5);
    std::vector<uint8_t> result(image.size());
    double slope = 7.0, offset = 7.0;
    // The third progress call returns 1, so the run ends with 29 and slope keeps its 7.
    g_stopAt = 3;
    EXPECT_EQ(
        QZ_LatitudeCorrectU(image.data(), 16, 16, result.data(), 0, one, one, &slope, &offset, 0),
        29);
    EXPECT_EQ(slope, 7.0);
    // Back to 0 so the later calls cannot cancel. Type 3 then gives 20, and height 0 gives 12.
    g_stopAt = 0;
    EXPECT_EQ(
        QZ_LatitudeCorrectU(image.data(), 16, 16, result.data(), 3, one, one, &slope, &offset, 0),
        20);
    EXPECT_EQ(
        QZ_LatitudeCorrectU(image.data(), 0, 16, result.data(), 0, one, one, &slope, &offset, 0),
        12);
}

std::string g_lastTrace;
// Keeps only the latest message, so each check sees the last trace of its call.
void trace(const char*, const char* message) {
    g_lastTrace = message;
}

// Level curves that would carry NaN or infinity into the histogram of the
// stretch are refused, whichever flags the run has.
TEST_F(LatitudeCorrectTest, LevelCurvesOutsideTheFloatRangeAreRefused) {
    struct Curve {
        QZ_LevelCurveFn gain;
        QZ_LevelCurveFn exponent;
        const char* trace;
    };
    // Besides NaN and infinity, two finite values are refused too: 1e38 as a gain and -300 as an
    // exponent.
    const Curve curves[] = {
        {[](int32_t, int32_t) { return std::nan(""); }, one, "Level 3: gain nan, exponent 1"},
        {[](int32_t, int32_t) { return 1e38; }, one, "Level 3: gain 1e+38, exponent 1"},
        {one, [](int32_t, int32_t) { return HUGE_VAL; }, "Level 3: gain 1, exponent inf"},
        {one, [](int32_t, int32_t) { return -300.0; }, "Level 3: gain 1, exponent -300"},
    };
    QZ_SetupErrorTraceCallback(trace);
    const auto source = randomImage<uint8_t>(16 * 16, 0, 255, 5);
    for (const Curve& curve : curves) {
        SCOPED_TRACE(curve.trace);
        // With and without flag 0x200 alike, the run returns 32 and leaves slope at 7.
        for (const int32_t flags : {0, 0x200}) {
            std::vector<uint8_t> result(source.size());
            double slope = 7.0, offset = 7.0;
            g_lastTrace.clear();
            EXPECT_EQ(QZ_LatitudeCorrectU(source.data(), 16, 16, result.data(), 0, curve.gain,
                                          curve.exponent, &slope, &offset, flags),
                      32);
            EXPECT_EQ(g_lastTrace, std::string(curve.trace) + " out of range");
            EXPECT_EQ(slope, 7.0);
        }
    }
    // Unhooked here, since the fixture's TearDown only unhooks progress.
    QZ_SetupErrorTraceCallback(nullptr);
}

// Sides whose padded work images cannot be had, past the 32-bit range or
// past any memory, are refused with the memory status before anything is
// read or written.
TEST_F(LatitudeCorrectTest, SizesWhoseWorkCannotBeHadReturnTheMemoryStatusAtOnce) {
    // One side just past 2^30, both sides at 2^30, or both at INT32_MAX.
    const std::pair<int32_t, int32_t> sizes[] = {
        {(1 << 30) + 1, 1}, {1, (1 << 30) + 1}, {1 << 30, 1 << 30}, {INT32_MAX, INT32_MAX}};
    QZ_SetupErrorTraceCallback(trace);
    // The buffers hold 16 elements whatever size is stated. result keeps its 0xA5 fill and slope
    // its 7 only if nothing is read or written before the refusal.
    const std::vector<uint8_t> source(16, 7);
    for (const auto& [hgh, wid] : sizes) {
        SCOPED_TRACE(std::to_string(hgh) + " x " + std::to_string(wid));
        std::vector<uint8_t> result(16, 0xA5);
        double slope = 7.0, offset = 7.0;
        g_lastTrace.clear();
        EXPECT_EQ(QZ_LatitudeCorrectU(source.data(), hgh, wid, result.data(), 0, one, one, &slope,
                                      &offset, 0),
                  1);
        EXPECT_EQ(g_lastTrace, "Failed to allocate memory [1]");
        EXPECT_EQ(result, std::vector<uint8_t>(16, 0xA5));
        EXPECT_EQ(slope, 7.0);
    }
    QZ_SetupErrorTraceCallback(nullptr);
}

// scratch and out are 16 x 16, larger than any result formed here from the 8 x 8 or 1 x 2 inputs.
TEST(LatitudePyramidTest, SmoothReduceExpandKeepAFlatImage) {
    std::vector<float> flat(8 * 8, 3.0f), scratch(16 * 16), out(16 * 16);
    QZ_Smooth5(flat.data(), scratch.data(), out.data(), 8, 8);
    for (int32_t i = 0; i < 64; ++i) {
        ASSERT_FLOAT_EQ(out[i], 3.0f);
    }
    QZ_Reduce2(flat.data(), 8, 8, scratch.data(), out.data());
    // Only element 15 of the reduced flat image is checked.
    EXPECT_FLOAT_EQ(out[15], 3.0f);
    const std::vector<float> row = {0.0f, 4.0f};
    // The row 0, 4 expands to 0, 1, 3, 4. These values fit a weight of 3/4 on the nearer input and
    // 1/4 on the farther, as in 1 = 0.75 x 0 + 0.25 x 4.
    QZ_Expand2(row.data(), 1, 2, scratch.data(), out.data());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4),
              (std::vector<float>{0.0f, 1.0f, 3.0f, 4.0f}));
}

}  // namespace
