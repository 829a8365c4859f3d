/*
 * Checks both forms of the 256-entry bilinear weight table: product-form weights sum to 256, with
 * known values at chosen indices and all the weight on one corner at 0x00, 0x0F, 0xF0 and 0xFF.
 * The separable form holds other values, and a null table is refused.
 */
#include <gtest/gtest.h>

#include "WeightTable.h"

namespace {

using namespace vrk::scanconv;

bool operator==(const BilinearWeights& x, const BilinearWeights& y) {
    return x.w0 == y.w0 && x.w1 == y.w1 && x.w2 == y.w2 && x.w3 == y.w3;
}

TEST(WeightTable, ProductFormSumsTo256WithFourSingleSampleCorners) {
    WeightTable table;
    ASSERT_TRUE(buildWeightTable(&table, false));
    for (int i = 0; i < 256; ++i) {
        const BilinearWeights& w = table[static_cast<size_t>(i)];
        EXPECT_EQ(w.w0 + w.w1 + w.w2 + w.w3, 256) << i;
    }
    // 0x5A splits into nibbles 5 and 10: (16−5)(16−10) = 66, 5·6 = 30, 11·10 = 110, 5·10 = 50.
    EXPECT_TRUE((table[0x22] == BilinearWeights{196, 28, 28, 4}));
    EXPECT_TRUE((table[0x5A] == BilinearWeights{66, 30, 110, 50}));
    EXPECT_TRUE((table[0x00] == BilinearWeights{0, 0, 256, 0}));
    EXPECT_TRUE((table[0x0F] == BilinearWeights{256, 0, 0, 0}));
    EXPECT_TRUE((table[0xF0] == BilinearWeights{0, 256, 0, 0}));
    EXPECT_TRUE((table[0xFF] == BilinearWeights{0, 0, 0, 256}));
    // The table's storage must start on an 8-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table.data()) % 8, 0u);
}

TEST(WeightTable, SeparableFormHasNoSpecialEntries) {
    WeightTable table;
    ASSERT_TRUE(buildWeightTable(&table, true));
    EXPECT_TRUE((table[0x00] == BilinearWeights{16, 0, 0, 16}));
    EXPECT_TRUE((table[0x5A] == BilinearWeights{11, 5, 10, 6}));
    EXPECT_TRUE((table[0xFF] == BilinearWeights{1, 15, 15, 1}));
}

TEST(WeightTable, RefusesMissingStorage) {
    EXPECT_FALSE(buildWeightTable(nullptr, false));
}

}  // namespace
