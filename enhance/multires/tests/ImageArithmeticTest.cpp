/*
 * Checks the image arithmetic calls against worked values: QZ_ImConvert between float and the
 * integer element types, QZ_ImMultSc, QZ_ImAdd, QZ_ImSubtract and QZ_ImMean. Each call returns 0
 * on success and 20 on a refused type or combination. Some refusals also leave a message in
 * traces(), and the tests compare that list word for word.
 */
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ImageArithmetic.h"
#include "TraceRecordingTest.h"

namespace {

// Takes traces(), the list of messages recorded during a test, from the shared recording base.
class ImageArithmetic : public vrk::qz::testing::TraceRecordingTest {};

TEST_F(ImageArithmetic, FloatToIntegerRoundsHalvesAwayAndSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each value tests one rule for unsigned bytes: 2.5 rounds away from zero to 3, -0.5 would
    // round to -1 and saturates at 0, 255.6 and 300 saturate at 255, and 127.49 rounds down.
    const std::vector<float> src = {2.5f, -0.5f, 255.6f, 300.0f, nan, inf, -inf, 127.49f};
    std::vector<uint8_t> bytes(src.size());
    ASSERT_EQ(QZ_ImConvert(src.data(), 1, 8, QZ_IM_EL_FLT, bytes.data(), QZ_IM_EL_UC), 0);
    // NaN and infinities are clamped before they are converted.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 255, 255, 0, 255, 0, 127}));

    // Offset 0 with bounds 10 and 200 narrows the saturation range. NaN and -inf land on the low
    // bound 10, and everything above 200 becomes 200, while 127.49 inside the range still gives
    // 127.
    ASSERT_EQ(
        QZ_ImConvert(src.data(), 1, 8, QZ_IM_EL_FLT, bytes.data(), QZ_IM_EL_UC, 0.0f, 10, 200), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{10, 10, 200, 200, 10, 200, 10, 127}));

    const std::vector<float> negative = {-2.5f, -2.4f, -40000.0f, 40000.0f};
    std::vector<int16_t> words(4);
    // A 2 x 2 image of signed words: -2.4 rounds to -2, and the two values of 40000 saturate at
    // the int16 limits.
    ASSERT_EQ(QZ_ImConvert(negative.data(), 2, 2, QZ_IM_EL_FLT, words.data(), QZ_IM_EL_SS), 0);
    EXPECT_EQ(words, (std::vector<int16_t>{-3, -2, -32768, 32767}));

    const std::vector<float> shifted = {-128.0f, 127.4f};
    std::vector<uint16_t> unsignedWords(2);
    // The offset is added before rounding: -128 + 32768 = 32640, and 127.4 + 32768 = 32895.4,
    // which gives 32895. Bounds of 0 and 0 leave the full uint16 range here, since neither result
    // is clamped.
    ASSERT_EQ(QZ_ImConvert(shifted.data(), 1, 2, QZ_IM_EL_FLT, unsignedWords.data(), QZ_IM_EL_US,
                           32768.0f, 0, 0),
              0);
    EXPECT_EQ(unsignedWords, (std::vector<uint16_t>{32640, 32895}));
}

TEST_F(ImageArithmetic, IntegerToFloatTakesTheOffsetOff) {
    const std::vector<uint8_t> bytes = {128, 0};
    std::vector<float> out(2);
    // Going to float, the offset is taken off: 128 - 128 = 0 and 0 - 128 = -128.
    ASSERT_EQ(QZ_ImConvert(bytes.data(), 1, 2, QZ_IM_EL_UC, out.data(), QZ_IM_EL_FLT, 128.0f, 0, 0),
              0);
    EXPECT_EQ(out, (std::vector<float>{0.0f, -128.0f}));
    const std::vector<int16_t> words = {-7, 9};
    ASSERT_EQ(QZ_ImConvert(words.data(), 1, 2, QZ_IM_EL_SS, out.data(), QZ_IM_EL_FLT), 0);
    EXPECT_EQ(out, (std::vector<float>{-7.0f, 9.0f}));
}

TEST_F(ImageArithmetic, ConversionRefusals) {
    const std::vector<float> src(4, 1.0f);
    std::vector<float> dst(4);
    // Each case names the two types, and the offset and bounds used when plain is false. It also
    // names the one trace expected, or none when trace is null.
    struct Case {
        int32_t srcType, dstType;
        float offset;
        int32_t lo, hi;
        bool plain;
        const char* trace;
    };
    // Only the cases naming format 3 or 6 leave a trace. Float to float, unsigned bytes to
    // unsigned words, float to signed words with an offset, signed words to float with an offset,
    // and bounds on a float target are all refused silently, with the same status.
    for (const Case& c : {
             Case{QZ_IM_EL_FLT, QZ_IM_EL_SS, 1.0f, 0, 0, false, nullptr},
             Case{QZ_IM_EL_FLT, QZ_IM_EL_FLT, 0.0f, 0, 0, false, nullptr},
             Case{QZ_IM_EL_UC, QZ_IM_EL_FLT, 0.0f, 1, 0, false, nullptr},
             Case{QZ_IM_EL_SS, QZ_IM_EL_FLT, 2.0f, 0, 0, false, nullptr},
             Case{QZ_IM_EL_UC, QZ_IM_EL_US, 0.0f, 0, 0, false, nullptr},
             Case{QZ_IM_EL_SL, QZ_IM_EL_FLT, 0.0f, 0, 0, false,
                  "QZ_ImConvert: Invalid image format 3"},
             Case{QZ_IM_EL_FLT, QZ_IM_EL_SL, 0.0f, 0, 0, true,
                  "QZ_ImConvert: Invalid image format 3"},
             Case{QZ_IM_EL_US, QZ_IM_EL_UC, 0.0f, 0, 0, true, nullptr},
             Case{6, QZ_IM_EL_FLT, 0.0f, 0, 0, true, "QZ_ImConvert: Invalid image format 6"},
         }) {
        // Clearing per case keeps an earlier case's message from being counted against this one.
        traces().clear();
        // plain picks the short overload, so both call forms are shown to refuse.
        const int32_t status =
            c.plain ? QZ_ImConvert(src.data(), 2, 2, c.srcType, dst.data(), c.dstType)
                    : QZ_ImConvert(src.data(), 2, 2, c.srcType, dst.data(), c.dstType, c.offset,
                                   c.lo, c.hi);
        // Streaming the two types names the failing case in the report.
        EXPECT_EQ(status, 20) << c.srcType << " -> " << c.dstType;
        EXPECT_EQ(traces(),
                  c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
    }
}

TEST_F(ImageArithmetic, ScalingRoundsAndSaturatesPerType) {
    const std::vector<uint8_t> bytes = {100, 1, 3};
    std::vector<uint8_t> out(3);
    // 100 x 2.6 = 260 saturates at 255. The other two elements are not checked here.
    ASSERT_EQ(QZ_ImMultSc(bytes.data(), 2.6, 1, 3, QZ_IM_EL_UC, out.data()), 0);
    EXPECT_EQ(out[0], 255);
    // 0.5 and 1.5 both round away from zero, giving 1 and 2.
    ASSERT_EQ(QZ_ImMultSc(bytes.data(), 0.5, 1, 3, QZ_IM_EL_UC, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{50, 1, 2}));
    // A NaN factor gives 0 in every byte.
    ASSERT_EQ(QZ_ImMultSc(bytes.data(), std::nan(""), 1, 3, QZ_IM_EL_UC, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0}));
    std::vector<int16_t> words = {-5, 20000, 3};
    // In place on signed words: -12.5 rounds to -13, 50000 saturates at 32767, and 7.5 rounds to
    // 8.
    ASSERT_EQ(QZ_ImMultSc(words.data(), 2.5, 1, 3, QZ_IM_EL_SS, words.data()), 0);
    EXPECT_EQ(words, (std::vector<int16_t>{-13, 32767, 8}));
    std::vector<float> floats = {1.5f, -2.0f};
    ASSERT_EQ(QZ_ImMultSc(floats.data(), 3.0, 1, 2, QZ_IM_EL_FLT, floats.data()), 0);
    EXPECT_EQ(floats, (std::vector<float>{4.5f, -6.0f}));
    // SL is reported as format 3, and this is the test's only trace.
    EXPECT_EQ(QZ_ImMultSc(floats.data(), 3.0, 1, 2, QZ_IM_EL_SL, floats.data()), 20);
    EXPECT_EQ(traces(), std::vector<std::string>{"QZ_ImMultSc: Invalid image format 3"});
}

TEST_F(ImageArithmetic, SumsDifferencesAndMeans) {
    std::vector<float> a = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::vector<float> b = {0.5f, 0.5f, 1.0f, -1.0f};
    ASSERT_EQ(QZ_ImAdd(a.data(), b.data(), 2, 2, QZ_IM_EL_FLT, a.data()), 0);
    EXPECT_EQ(a, (std::vector<float>{1.5f, 2.5f, 4.0f, 3.0f}));
    ASSERT_EQ(QZ_ImSubtract(a.data(), b.data(), 2, 2, QZ_IM_EL_FLT, a.data()), 0);
    EXPECT_EQ(a, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    double mean = 0;
    // The add then the subtract gave a back exactly, so the mean is (1 + 2 + 3 + 4) / 4 = 2.5.
    ASSERT_EQ(QZ_ImMean(a.data(), 2, 2, QZ_IM_EL_FLT, &mean), 0);
    EXPECT_EQ(mean, 2.5);
    const std::vector<int16_t> words = {-3, 4, 5};
    // A 1 x 3 image of signed words: (-3 + 4 + 5) / 3 = 2.
    ASSERT_EQ(QZ_ImMean(words.data(), 1, 3, QZ_IM_EL_SS, &mean), 0);
    EXPECT_EQ(mean, 2.0);
    // The add refuses US, the subtract refuses UC and the mean refuses format 5. Nothing clears
    // traces() between them, so all three messages are expected in call order.
    EXPECT_EQ(QZ_ImAdd(a.data(), b.data(), 2, 2, QZ_IM_EL_US, a.data()), 20);
    EXPECT_EQ(QZ_ImSubtract(a.data(), b.data(), 2, 2, QZ_IM_EL_UC, a.data()), 20);
    EXPECT_EQ(QZ_ImMean(a.data(), 2, 2, 5, &mean), 20);
    EXPECT_EQ(traces(), (std::vector<std::string>{"QZ_ImAdd: Invalid image format 1",
                                                  "QZ_ImSubtract: Invalid image format 0",
                                                  "QZ_ImMultSc: Invalid image format 5"}));
}

}  // namespace
