/*
 * Tests Conv_stage_input, which turns an image of 8-bit or 16-bit samples into a 32-byte aligned
 * float buffer with 8 replicated border samples on each side. A w by h image becomes (w + 16) by
 * (h + 16) floats, indexed as row * (w + 16) + column.
 */
#include <cstdint>
#include <vector>

#include "AlignedBuffer.h"
#include "ConvTestSupport.h"
#include "InputStaging.h"

namespace {

std::vector<float> stage(const void* image, int32_t w, int32_t h, int32_t format) {
    float* staged = nullptr;
    EXPECT_EQ(Conv_stage_input(image, &staged, w, h, 17, format), 0);
    vrk::conv::AlignedPtr<float> owner(staged);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(staged) % 32, 0u);
    return std::vector<float>(staged, staged + (w + 16) * (h + 16));
}

TEST(InputStagingTest, SingleSampleFillsTheWholeStagedImage) {
    const int16_t sample = -7;
    EXPECT_EQ(stage(&sample, 1, 1, kStageFormatS16), std::vector<float>(17 * 17, -7.0f));
}

TEST(InputStagingTest, SampleTypeDecidesTheValue) {
    const uint16_t pattern[4] = {0x8000, 1, 2, 0xFFFF};
    // Width 4 + 16 = 20 puts the first sample at 8 * 20 + 8, and 0x8000 reads as -32768 signed but
    // 32768 unsigned.
    EXPECT_EQ(stage(pattern, 4, 1, kStageFormatS16)[8 * 20 + 8], -32768.0f);
    EXPECT_EQ(stage(pattern, 4, 1, kStageFormatU16)[8 * 20 + 8], 32768.0f);
    EXPECT_EQ(stage(pattern, 4, 1, kStageFormatU16 | 64)[8 * 20 + 11], 65535.0f);
    float* staged = nullptr;
    // Format 7 is refused with -2 and leaves the output pointer null.
    EXPECT_EQ(Conv_stage_input(pattern, &staged, 4, 1, 17, 7), -2);
    EXPECT_EQ(staged, nullptr);
}

TEST(InputStagingTest, RowsGetReplicatedBorders) {
    const int16_t image[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<float> staged = stage(image, 4, 2, kStageFormatS16);
    const std::vector<float> row8 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    // Rows 0 to 7 copy image row 0, and row 8 is that row itself: 8 copies of 1, the samples 1 to
    // 4, then 8 copies of 4.
    for (int32_t r = 0; r <= 8; ++r) {
        EXPECT_EQ(std::vector<float>(staged.begin() + r * 20, staged.begin() + r * 20 + 20), row8);
    }
    for (int32_t r = 9; r < 18; ++r) {
        EXPECT_EQ(staged[r * 20 + 0], 5.0f);
        EXPECT_EQ(staged[r * 20 + 11], 8.0f);
        EXPECT_EQ(staged[r * 20 + 19], 8.0f);
    }
}

TEST(InputStagingTest, ByteRowsOccupyAnEvenNumberOfBytes) {
    // Rows of 3 samples start every 4 bytes; the fourth byte is never read.
    const uint8_t image[2 * 4] = {10, 20, 30, 99, 40, 50, 60, 99};
    const std::vector<float> staged = stage(image, 3, 2, kStageFormatU8);
    // The width here is 3 + 16 = 19, so column 11 is the first right border copy of 30.
    EXPECT_EQ(staged[8 * 19 + 8], 10.0f);
    EXPECT_EQ(staged[8 * 19 + 10], 30.0f);
    EXPECT_EQ(staged[8 * 19 + 11], 30.0f);
    EXPECT_EQ(staged[9 * 19 + 8], 40.0f);
    EXPECT_EQ(staged[9 * 19 + 18], 60.0f);
}

TEST(InputStagingTest, LongRowsMatchASampleBySampleCopy) {
    std::vector<uint16_t> image(3 * 13);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint16_t>(i * 977);
    }
    const std::vector<float> staged = stage(image.data(), 13, 3, kStageFormatU16);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t x = 0; x < 13; ++x) {
            EXPECT_EQ(staged[(8 + r) * 29 + 8 + x], float(image[r * 13 + x]));
        }
    }
    for (int32_t c = 0; c < 29; ++c) {
        // Row 0 copies row 8, the first image row, and row 18, the last of 3 + 16 rows, copies row
        // 10, the last image row.
        EXPECT_EQ(staged[c], staged[8 * 29 + c]);
        EXPECT_EQ(staged[18 * 29 + c], staged[10 * 29 + c]);
    }
}

}  // namespace
