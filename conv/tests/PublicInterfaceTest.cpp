// The exported entry points, reached through the shared library.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <vrk_utils/SimdLevel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(PublicInterfaceTest, EntryPointsAreExported) {
    EXPECT_EQ(Conv_open(0, 0), 0);
    EXPECT_EQ(QZ_GetOverlap("orient1"), 7);
    EXPECT_EQ(QZ_GetNF("AVER3", 0, 0), double(0.527924f));
    EXPECT_EQ(Conv_enh_setup("ori9_s03", "aver3", "enh2", 2), 0);
    auto* cells = static_cast<const int16_t* const*>(Conv_pointer_fetch(10));
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0][0], 2502);
    int32_t number = 0;
    const char* text = nullptr;
    EXPECT_EQ(Conv_err_info(4, &number, &text), 0);
    EXPECT_EQ(number, 9);
}

// A level forced in the program holds inside the shared library too: with
// the scalar level the library runs its twins without SIMD, and says so.
TEST(PublicInterfaceTest, ProcessWideSimdLevelReachesTheLibrary) {
    const std::vector<int16_t> kernel(15 * 15, 100);
    const int16_t* kernels[] = {kernel.data()};
    const int32_t sides[] = {15};
    const std::vector<uint16_t> image(64 * 16, 1000);
    auto convolvedWithoutSimd = [&](vrk::SimdLevel level) {
        vrk::forceSimdLevel(level);
        Conv_open(0, 0);
        int32_t word = 0x1;
        Conv_err_info(21, &word, nullptr);
        EXPECT_EQ(Conv_kernels_load(0, 0, kernels, sides, 1, 10), 0);
        EXPECT_EQ(Conv_ibuf_sized_load(1, image.data(), 64, 16, 2), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Conv_convolve(1, 128, 1, nullptr, 0), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        Conv_CloseConvSession();
        return out.find("NOT SIMD CODE") != std::string::npos;
    };
    EXPECT_TRUE(convolvedWithoutSimd(vrk::SimdLevel::Scalar));
    EXPECT_FALSE(convolvedWithoutSimd(vrk::SimdLevel::Sse));
    vrk::releaseSimdLevel();
}

// Two 3 x 3 filters of one coefficient in slots 0 and 1 (kernel id 128)
// over a registered image of samples of 1000; the mode word chooses float
// or integer planes.
struct FlatConvolution {
    FlatConvolution(int16_t coefficient, int32_t modeWord, int32_t rows, int32_t cols)
        : kernel(9, coefficient), image(static_cast<size_t>(rows) * cols, 1000) {
        const int16_t* kernels[] = {kernel.data(), kernel.data()};
        const int32_t sides[] = {3, 3};
        Conv_open(0, 0);
        Conv_err_info(21, &modeWord, nullptr);
        loaded = Conv_kernels_load(0, 0, kernels, sides, 2, 10) == 0 &&
                 Conv_ibuf_sized_load(1, image.data(), rows, cols, 2) == 0;
    }
    std::vector<int16_t> kernel;
    std::vector<uint16_t> image;
    bool loaded = false;
};

// What a caller allocates for the results: a plane is rows x (rowLength + 16)
// 32-bit values, each row its rowLength results between 8 zeros either side;
// mode 3 puts the planes back to back in the registered area, mode 2 the
// filters' values of each column side by side. Every buffer here is exactly
// that size, so that AddressSanitizer sees a write past it.
TEST(PublicInterfaceTest, ResultPlanesHoldRowLengthPlusSixteenValuesARow) {
    constexpr int32_t kRows = 6;
    constexpr int32_t kCols = 8;
    constexpr int32_t kPitch = kCols + 16;
    constexpr int32_t kFilters = 2;
    constexpr size_t kPlane = size_t{kRows} * kPitch;
    // Nine coefficients of 256 over samples of 1000, at 128 / 32768 a unit.
    constexpr float kResult = 9000.0f;
    const FlatConvolution session(256, 0x1F, kRows, kCols);
    ASSERT_TRUE(session.loaded);
    const std::vector<uint16_t>& image = session.image;
    auto value = [](int32_t column) {
        return column < 8 || column >= 8 + kCols ? 0.0f : kResult;
    };

    std::vector<std::vector<float>> planes(kFilters, std::vector<float>(kPlane, -1.0f));
    void* outPtrs[] = {planes[0].data(), planes[1].data()};
    ASSERT_EQ(Conv_convolve(1, 128, kFilters, outPtrs, 0), 0);
    Conv_CloseConvSession();
    std::vector<float> slices(kFilters * kPlane, -1.0f);
    Conv_spawn_convolution_request(slices.data(), kRows);
    ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 3), 0);
    Conv_CloseConvSession();
    std::vector<float> interleaved(kFilters * kPlane, -1.0f);
    Conv_spawn_convolution_request(interleaved.data(), kRows);
    ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 2), 0);
    Conv_CloseConvSession();
    for (int32_t f = 0; f < kFilters; ++f) {
        for (size_t i = 0; i < kPlane; ++i) {
            const float expected = value(static_cast<int32_t>(i % kPitch));
            ASSERT_EQ(planes[f][i], expected) << "plane " << f << " value " << i;
            ASSERT_EQ(slices[f * kPlane + i], expected) << "slice " << f << " value " << i;
            ASSERT_EQ(interleaved[i * kFilters + f], expected) << "filter " << f << " value " << i;
        }
    }

    // The float path computes four columns at a time.
    for (const int32_t rowLength : {4, 2, 6, 0}) {
        std::vector<float> plane(size_t{kRows} * (rowLength + 16));
        void* out[] = {plane.data()};
        ASSERT_EQ(Conv_ibuf_sized_load(1, image.data(), kRows, rowLength, 2), 0);
        EXPECT_EQ(Conv_convolve(1, 128, 1, out, 0), rowLength == 4 ? 0 : -1) << rowLength;
        Conv_CloseConvSession();
    }
}

// Integer planes keep the layout too: whether the library copies them into
// the caller's buffers or writes them into the registered area, each row
// holds its truncated results between 8 zeros, whatever the memory held.
TEST(PublicInterfaceTest, IntegerPlanesHoldZeroMarginsWhereverTheyAreWritten) {
    constexpr int32_t kRows = 4;
    constexpr int32_t kCols = 8;
    constexpr int32_t kPitch = kCols + 16;
    constexpr int32_t kFilters = 2;
    constexpr size_t kPlane = size_t{kRows} * kPitch;
    // Nine coefficients of 100 over samples of 1000: 3515.625, truncated.
    constexpr int32_t kResult = 3515;
    constexpr int32_t kFiller = -7;
    const FlatConvolution session(100, 0, kRows, kCols);
    ASSERT_TRUE(session.loaded);

    std::vector<std::vector<int32_t>> planes(kFilters, std::vector<int32_t>(kPlane, kFiller));
    void* outPtrs[] = {planes[0].data(), planes[1].data()};
    ASSERT_EQ(Conv_convolve(1, 128, kFilters, outPtrs, 0), 0);
    Conv_CloseConvSession();
    std::vector<int32_t> slices(kFilters * kPlane, kFiller);
    Conv_spawn_convolution_request(slices.data(), kRows);
    ASSERT_EQ(Conv_convolve(1, 128, kFilters, nullptr, 3), 0);
    Conv_CloseConvSession();
    for (int32_t f = 0; f < kFilters; ++f) {
        for (size_t i = 0; i < kPlane; ++i) {
            const int32_t column = static_cast<int32_t>(i % kPitch);
            const int32_t expected = column < 8 || column >= 8 + kCols ? 0 : kResult;
            ASSERT_EQ(planes[f][i], expected) << "plane " << f << " value " << i;
            ASSERT_EQ(slices[f * kPlane + i], expected) << "slice " << f << " value " << i;
        }
    }
}

}  // namespace
