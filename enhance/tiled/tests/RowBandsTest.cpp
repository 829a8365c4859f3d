// Rows cut into bands on the convolution pool: every row of the rectangle
// handed out exactly once, in bands that stay inside it, whatever its size.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "RowBands.h"

namespace {

struct Rectangle {
    int32_t firstRow;
    int32_t lastRow;
    int32_t columns;
};

class RowBandsTest : public ::testing::TestWithParam<Rectangle> {};

TEST_P(RowBandsTest, EveryRowIsHandedOutOnce) {
    const Rectangle r = GetParam();
    std::vector<std::atomic<int32_t>> takes(static_cast<size_t>(r.lastRow - r.firstRow + 1));
    std::atomic<int32_t> outside{0};
    vrk::qz::runRowBands(r.firstRow, r.lastRow, r.columns, [&](int32_t first, int32_t last) {
        if (first < r.firstRow || last > r.lastRow || first > last) {
            outside.fetch_add(1);
            return;
        }
        for (int32_t row = first; row <= last; ++row) {
            takes[static_cast<size_t>(row - r.firstRow)].fetch_add(1);
        }
    });
    EXPECT_EQ(outside.load(), 0);
    for (size_t i = 0; i < takes.size(); ++i) {
        ASSERT_EQ(takes[i].load(), 1) << "row " << r.firstRow + static_cast<int32_t>(i);
    }
}

// One row, a rectangle too small for helpers, a tile's, one with few rows
// and wide, and one starting at a negative row (a tile's border).
INSTANTIATE_TEST_SUITE_P(Rectangles, RowBandsTest,
                         ::testing::Values(Rectangle{5, 5, 4}, Rectangle{0, 40, 64},
                                           Rectangle{8, 519, 512}, Rectangle{0, 6, 40000},
                                           Rectangle{-8, 1031, 1040}));

TEST(RowBandsEmptyTest, AnEmptyRectangleRunsNothing) {
    int32_t calls = 0;
    vrk::qz::runRowBands(3, 2, 512, [&](int32_t, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
