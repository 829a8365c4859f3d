// The exported entry points, reached through the shared library.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <vrk_utils/SimdLevel.h>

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

}  // namespace
