// The built-in W kernel sets against the disc formula computed independently
// (tools/enhance_w_kernels.py), and their loading into the library's slots.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "WKernels.h"

namespace {

TEST(WKernelsTest, DiscsMatchTheFormulaAndTheStoredFigures) {
    // The path is relative to the working directory. Each record holds the side, the sum of kernel
    // 0, the count of disc elements in kernel 1, then the side values of kernel 0's middle row.
    std::ifstream data("tiled/tests/data/w_kernels.txt");
    ASSERT_TRUE(data.good());
    int32_t side = 0;
    int64_t weightedSum = 0;
    int32_t flatCount = 0;
    int32_t sets = 0;
    while (data >> side >> weightedSum >> flatCount) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        const std::string name = "w" + std::to_string(side);
        QZ_WKernelSet set{};
        ASSERT_EQ(QZ_LoadWKernels(name.c_str(), QZ_IM_EL_SS, set), 0);
        EXPECT_EQ(set.sides[0], side);
        EXPECT_EQ(set.sides[1], side);
        // Kernels 0 and 1 are side × side; kernels 2 and 3 are 3 × 3.
        EXPECT_EQ(set.sides[2], 3);
        EXPECT_EQ(set.sides[3], 3);
        int64_t sum = 0;
        int32_t count = 0;
        for (int32_t i = 0; i < side * side; ++i) {
            sum += set.kernels[0][i];
            count += set.kernels[1][i] == 32767 ? 1 : 0;
            // Kernel 1 is a flat disc, holding only 0 or 32767.
            EXPECT_TRUE(set.kernels[1][i] == 0 || set.kernels[1][i] == 32767);
        }
        EXPECT_EQ(sum, weightedSum);
        EXPECT_EQ(count, flatCount);
        for (int32_t x = 0; x < side; ++x) {
            int32_t expected = 0;
            data >> expected;
            // (side / 2) × side is the start of the middle row.
            EXPECT_EQ(set.kernels[0][(side / 2) * side + x], expected) << x;
        }
        // The stored figures are the discs' own, rounded.
        EXPECT_NEAR(set.weightSum, static_cast<double>(weightedSum) / 32767.0, 1e-4);
        EXPECT_EQ(set.discCount, static_cast<float>(flatCount));
        for (int32_t k = 2; k < 4; ++k) {
            for (int32_t i = 0; i < 9; ++i) {
                // Kernels 2 and 3 pass the centre through: only index 4 of the 3 × 3 holds 32767.
                EXPECT_EQ(set.kernels[k][i], i == 4 ? 32767 : 0);
            }
        }
        // The overlap is half the side rounded down; w15 gives 7.
        EXPECT_EQ(QZ_WOverlap(set), side / 2);
        ++sets;
    }
    EXPECT_EQ(sets, 6);
}

TEST(WKernelsTest, NamesAreCaseSensitive) {
    QZ_WKernelSet set{};
    // Uppercase W3, an unknown side of 4 and a null name are all refused.
    EXPECT_EQ(QZ_LoadWKernels("W3", QZ_IM_EL_SS, set), vrk::qz::kInvalidFilter);
    EXPECT_EQ(QZ_LoadWKernels("w4", QZ_IM_EL_SS, set), vrk::qz::kInvalidFilter);
    EXPECT_EQ(QZ_LoadWKernels(nullptr, QZ_IM_EL_SS, set), vrk::qz::kInvalidFilter);
    ASSERT_EQ(QZ_LoadWKernels("w15", QZ_IM_EL_US, set), 0);
    EXPECT_EQ(QZ_WOverlap(set), 7);
    const QZ_WKernelSet empty{};
    // A zeroed set has no overlap and yields -1.
    EXPECT_EQ(QZ_WOverlap(empty), -1);
}

}  // namespace
