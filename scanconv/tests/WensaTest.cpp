#include <gtest/gtest.h>
#include <wensa/wensa.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A linear scan in which column c falls on sub-line c and row r on
// 20 r sixteenths of a sample (see LookupTableBuilderTest): 17 lines of 64
// samples into 300 x 60 pixels.
constexpr int kWidth = 300;
constexpr int kHeight = 60;
constexpr int kSamples = 64;
constexpr int kLines = 17;

bool initLinear(wensa& converter, int width = kWidth, int height = kHeight, int pixelHeight = 25) {
    return converter.init(width, height, kSamples, kLines, 0, 63, 0, 16, 38500000, 17, 0, 0, 128, 0,
                          10, pixelHeight, 17, 160, 0, 0, 0);
}

// Buffers of exactly their size, so that AddressSanitizer sees any access
// past their end.
std::unique_ptr<unsigned char[]> buffer(size_t bytes, unsigned char fill) {
    auto b = std::make_unique<unsigned char[]>(bytes);
    std::fill_n(b.get(), bytes, fill);
    return b;
}

// Line L, sample s holds 8 L + s.
std::unique_ptr<unsigned char[]> rampFrame() {
    auto frame = buffer(kSamples * kLines, 0);
    for (int line = 0; line < kLines; ++line) {
        for (int sample = 0; sample < kSamples; ++sample) {
            frame[line * kSamples + sample] = static_cast<unsigned char>(8 * line + sample);
        }
    }
    return frame;
}

// What a ramp frame (line L, sample s holding 8 L + s) converts to at a pixel
// on sub-line subLine of the frame (16 a line, negative left of line 0) and
// on image row `row` (20 sixteenths of a sample a row): the bilinear
// 8 L + s + (8 lf + sf) / 16 where the upper-left neighbour's line lies in
// 1..lineLimit - 1 and its sample below 62, else the untouched value.
int rampPixel(int subLine, int row, int lineLimit, int untouched) {
    const int line = subLine >= 0 ? subLine / 16 : -1;
    const int lineFraction = 2 + (11 * (subLine & 15)) / 15;
    const int sample = (20 * row) / 16;
    const int sampleFraction = (20 * row) % 16;
    const bool kept = line > 0 && line < lineLimit && sample < 62;
    return kept ? 8 * line + sample + (8 * lineFraction + sampleFraction) / 16 : untouched;
}

TEST(Wensa, RampFrameGivesTheInterpolatedRamp) {
    wensa converter;
    ASSERT_TRUE(initLinear(converter));
    const auto frame = rampFrame();
    auto image = buffer(kWidth * kHeight, 0x5A);
    ASSERT_TRUE(converter.scanConvert(frame.get(), image.get()));
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            ASSERT_EQ(image[row * kWidth + column], rampPixel(column, row, 15, 0x5A))
                << column << "," << row;
        }
    }
}

// A frame of the right half of the scan only: its 9 lines are acquired lines
// 8 to 16 of 17, so its line 0 lies at the middle of the array (the origin
// column, 128) and the image fills from there to the right. Frame line 0 and
// the last two lines of the range are never an upper-left neighbour.
TEST(Wensa, FrameLineZeroIsAcquiredLineFirstLine) {
    constexpr int kHalfLines = 9;
    wensa converter;
    ASSERT_TRUE(converter.init(kWidth, kHeight, kSamples, kHalfLines, 0, 63, 8, 16, 38500000, 17, 0,
                               0, 128, 0, 10, 25, 17, 160, 0, 0, 0));
    auto frame = buffer(kSamples * kHalfLines, 0);
    for (int line = 0; line < kHalfLines; ++line) {
        for (int sample = 0; sample < kSamples; ++sample) {
            frame[line * kSamples + sample] = static_cast<unsigned char>(8 * line + sample);
        }
    }
    auto image = buffer(kWidth * kHeight, 0x5A);
    ASSERT_TRUE(converter.scanConvert(frame.get(), image.get()));
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            ASSERT_EQ(image[row * kWidth + column], rampPixel(column - 128, row, 16 - 8 - 1, 0x5A))
                << column << "," << row;
        }
    }
}

// A curved array's origin pixel is its centre of curvature: with a radius of
// 40 mm, 100 um rows and the centre 390 rows above the image, the array face
// crosses the middle column at row 10, and each row below it is 5 samples
// (20 um each at 38.5 MHz) deeper. Rows above the face stay untouched.
TEST(Wensa, CurvedArrayOriginIsTheCentreOfCurvature) {
    constexpr int kColumns = 200;
    constexpr int kRows = 40;
    constexpr int kCurvedSamples = 128;
    wensa converter;
    ASSERT_TRUE(converter.init(kColumns, kRows, kCurvedSamples, kLines, 0, kCurvedSamples - 1, 0,
                               16, 38500000, 17, 0, 0, 100, -390, 100, 100, 17, 160, 40000, 0, 0));
    // Every line holds twice its sample index: a pixel tells its depth.
    auto frame = buffer(kCurvedSamples * kLines, 0);
    for (int i = 0; i < kCurvedSamples * kLines; ++i) {
        frame[i] = static_cast<unsigned char>(2 * (i % kCurvedSamples));
    }
    auto image = buffer(kColumns * kRows, 0xFF);
    ASSERT_TRUE(converter.scanConvert(frame.get(), image.get()));
    for (int row = 0; row < kRows; ++row) {
        const int pixel = image[row * kColumns + 100];
        const int samplesBelowFace = 5 * (row - 10);
        if (row < 10 || samplesBelowFace >= kCurvedSamples - 2) {
            EXPECT_EQ(pixel, 0xFF) << row;
        } else {
            EXPECT_NEAR(pixel, 2 * samplesBelowFace, 1) << row;
        }
    }
}

// 3 lines of 3 samples into 4 x 4 pixels: (lines - 1) x samples is no
// multiple of 4, and image row 1 would take its neighbours from the partial
// word. Only row 0 is converted, reading inside the 9 bytes.
TEST(Wensa, TinyFrameConvertsInsideItsBytes) {
    wensa converter;
    ASSERT_TRUE(
        converter.init(4, 4, 3, 3, 0, 3, 0, 3, 38500000, 3, 0, 0, 0, 0, 10, 25, 3, 32, 0, 0, 0));
    auto frame = buffer(9, 0x40);
    auto image = buffer(16, 0x5A);
    ASSERT_TRUE(converter.scanConvert(frame.get(), image.get()));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(image[i], i < 4 ? 0x40 : 0x5A) << i;
    }
}

TEST(Wensa, ConvertsOnlyAfterASuccessfulInit) {
    wensa converter;
    const auto frame = rampFrame();
    auto image = buffer(kWidth * kHeight, 0);
    EXPECT_FALSE(converter.scanConvert(frame.get(), image.get()));
    ASSERT_TRUE(initLinear(converter));
    EXPECT_TRUE(converter.scanConvert(frame.get(), image.get()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(converter.scanConvert(nullptr, image.get()));
    EXPECT_FALSE(converter.scanConvert(frame.get(), nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "wensa::scanConvert(): no frame or no image given\n"
              "wensa::scanConvert(): no frame or no image given\n");
    // A failed init leaves no table behind, not even the previous one.
    EXPECT_FALSE(converter.init(kWidth, kHeight, kSamples, kLines, 0, 63, 0, 16, 0, 17, 0, 0, 128,
                                0, 10, 25, 17, 160, 0, 0, 0));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(converter.scanConvert(frame.get(), image.get()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "wensa::scanConvert(): no lookup table: init has not succeeded\n");
}

TEST(Wensa, RefusesArgumentsThatDescribeNoConvertibleGeometry) {
    wensa converter;
    struct Case {
        const char* reason;
        int args[21];
    };
    const Case cases[] = {
        {"samplingFrequency must be positive (Hz)",
         {300, 60, 64, 17, 0, 63, 0, 16, 0, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"acquiredLines must be at least 2",
         {300, 60, 64, 17, 0, 63, 0, 16, 38500000, 1, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"the frame holds no lines to convert (samplesPerLine must be positive and lines at "
         "least 2)",
         {300, 60, 64, 1, 0, 63, 0, 0, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"lastLine - firstLine exceeds the frame's lines",
         {300, 60, 64, 17, 0, 63, 0, 18, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"lastSample - firstSample exceeds the frame's samplesPerLine",
         {300, 60, 64, 17, 0, 65, 0, 16, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"firstLine must not be above lastLine",
         {300, 60, 64, 17, 0, 63, 16, 0, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"firstSample must not be above lastSample",
         {300, 60, 64, 17, 63, 0, 0, 16, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"the output image has more pixels than a lookup table can address",
         {2048, 513, 64, 17, 0, 63, 0, 16, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 160, 0, 0, 0}},
        {"a linear scan needs a pitch and more than one element",
         {300, 60, 64, 17, 0, 63, 0, 16, 38500000, 17, 0, 0, 128, 0, 10, 25, 17, 0, 0, 0, 0}},
        {"the scan has more lines between its ends than the table can hold",
         {300, 60,  64, 17, 0,  63, 0,   16,    38500000, 1281, 0,
          0,   128, 0,  10, 25, 17, 160, 40000, 0,        0}},
        {"pixelWidth and pixelHeight make pixels so small against the samples that one input "
         "word would feed more than 255 of them",
         {300, 60, 64, 17, 0, 63, 0, 16, 38500000, 17, 0, 0, 128, 0, 1, 1, 17, 160, 0, 0, 0}},
        // 65536 pixels give room for 185540 entries: the frame's words are what does not fit.
        {"samplesPerLine and lines give a frame of 261120 input words, each of which takes a "
         "lookup-table entry: more than the 185540 entries an image of 256 x 256 pixels allows",
         {256, 256, 4096, 256, 0,   4095, 0,   255, 40000000, 256, 0,
          0,   128, 0,    150, 150, 128,  300, 0,   0,        0}},
    };
    // Each refusal is one line naming the argument at fault.
    for (const Case& c : cases) {
        const int* a = c.args;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(converter.init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                    a[10], a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18],
                                    a[19], a[20]));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("wensa::init(): ") + c.reason + "\n");
    }
}

TEST(Wensa, SecondInitReplacesTheTable) {
    wensa converter;
    ASSERT_TRUE(initLinear(converter));
    ASSERT_TRUE(initLinear(converter, 100, 40));
    const auto frame = rampFrame();
    auto image = buffer(100 * 40, 0x5A);
    ASSERT_TRUE(converter.scanConvert(frame.get(), image.get()));
    // Column 40: line 2, line fraction 8 squeezed to 7; row 10: sample 12, fraction 8.
    EXPECT_EQ(image[10 * 100 + 40], 8 * 2 + 12 + (8 * 7 + 8) / 16);
}

TEST(Wensa, InstancesShareOneConverterThatAnyDestructorEnds) {
    wensa first;
    ASSERT_TRUE(initLinear(first));
    {
        wensa copy(first);
        copy = first;
        const auto frame = rampFrame();
        auto image = buffer(kWidth * kHeight, 0);
        EXPECT_TRUE(copy.scanConvert(frame.get(), image.get()));
    }
    EXPECT_FALSE(initLinear(first));
    const auto frame = rampFrame();
    auto image = buffer(kWidth * kHeight, 0);
    EXPECT_FALSE(first.scanConvert(frame.get(), image.get()));

    // A new instance brings a new converter for all of them.
    wensa second;
    EXPECT_TRUE(initLinear(first));
    EXPECT_TRUE(second.scanConvert(frame.get(), image.get()));
}

TEST(Wensa, ConversionNeverSeesATableBeingRebuilt) {
    wensa converter;
    const auto frame = rampFrame();
    std::vector<unsigned char> expected[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(initLinear(converter, kWidth, kHeight, 25 + 5 * i));
        expected[i].assign(kWidth * kHeight, 0);
        ASSERT_TRUE(converter.scanConvert(frame.get(), expected[i].data()));
    }
    ASSERT_NE(expected[0], expected[1]);

    std::atomic<bool> done{false};
    std::thread rebuilder([&] {
        for (int i = 0; !done.load(); ++i) initLinear(converter, kWidth, kHeight, 25 + 5 * (i & 1));
    });
    for (int i = 0; i < 40; ++i) {
        std::vector<unsigned char> image(kWidth * kHeight, 0);
        ASSERT_TRUE(converter.scanConvert(frame.get(), image.data()));
        EXPECT_TRUE(image == expected[0] || image == expected[1]) << i;
    }
    done = true;
    rebuilder.join();
}

}  // namespace
