// Image buffers: geometry, rolling windows, clearing, border expansion and
// rectangle intersection.
#include <gtest/gtest.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ImageBuffer.h"
#include "QzRect.h"

namespace {

using vrk::qz::ImageBufferHolder;

TEST(ImageBufferTest, GeometryAndFirstPhysicalRow) {
    ImageBufferHolder holder;
    QZ_ImageBuffer& b = holder.get();
    // Arguments give 4 rows of 5 pixels with 2 border rows and 3 border columns per side, so rows
    // run -2..5 and columns -3..7; a last argument of 0 gives every logical row its own physical
    // row, hence 8.
    ASSERT_EQ(QZ_AllocImageBuffer(4, 5, 2, 3, QZ_IM_EL_US, b, 0), 0);
    EXPECT_EQ(b.minY, -2);
    EXPECT_EQ(b.maxY, 5);
    EXPECT_EQ(b.minX, -3);
    EXPECT_EQ(b.maxX, 7);
    EXPECT_EQ(b.physRows, 8);
    EXPECT_EQ(b.norm, 1.0f);
    // Only the row array of the chosen element type is set; the others stay null.
    EXPECT_EQ(b.uc, nullptr);
    EXPECT_EQ(b.ss, nullptr);
    // The first physical row starts on the first 16-byte boundary strictly
    // behind the 8 row pointers, and (-2, -3) is its first element.
    const auto* block = static_cast<const unsigned char*>(b.allocation);
    const auto* first = reinterpret_cast<const unsigned char*>(&b.us[-2][-3]);
    const std::uintptr_t arrayEnd = reinterpret_cast<std::uintptr_t>(block) + 8 * sizeof(void*);
    // Adding 16 before masking keeps a gap even when the array already ends on a boundary: an end
    // at 64 gives 80, an end at 65 also gives 80.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first), (arrayEnd + 16) & ~std::uintptr_t{15});
    // Rows follow each other without gaps.
    EXPECT_EQ(&b.us[-1][-3], &b.us[-2][-3] + 11);
    // Each row holds 5 + 2 * 3 = 11 elements, so element (5, 7) is the 88th and last one of the
    // eight rows.
    EXPECT_EQ(&b.us[5][7], &b.us[-2][-3] + 8 * 11 - 1);
}

TEST(ImageBufferTest, RollingWindowSharesRows) {
    ImageBufferHolder holder;
    QZ_ImageBuffer& b = holder.get();
    // A last argument of 3 keeps only 3 physical rows for the 8 logical ones; logical rows map
    // round them, so offsets 1 and 7 from minY share one row (7 mod 3 = 1).
    ASSERT_EQ(QZ_AllocImageBuffer(4, 5, 2, 3, QZ_IM_EL_SL, b, 3), 0);
    EXPECT_EQ(b.physRows, 3);
    EXPECT_EQ(b.sl[b.minY], b.sl[b.minY + 3]);
    EXPECT_EQ(b.sl[b.minY + 1], b.sl[b.minY + 7]);
    EXPECT_NE(b.sl[b.minY], b.sl[b.minY + 1]);
}

TEST(ImageBufferTest, WideTypesIndexWholeElements) {
    ImageBufferHolder holder;
    QZ_ImageBuffer& b = holder.get();
    // Each SLX8 element is eight 32-bit values, so one column step moves eight values; maxY is 3
    // and maxX is 4 + 9 - 1 = 12.
    ASSERT_EQ(QZ_AllocImageBuffer(3, 4, 1, 9, QZ_IM_EL_SLX8, b, 0), 0);
    ASSERT_NE(b.slx8, nullptr);
    b.slx8[b.maxY][b.maxX][7] = 42;
    EXPECT_EQ(&b.slx8[0][1][0], &b.slx8[0][0][0] + 8);
    EXPECT_EQ(b.slx8[b.maxY][b.maxX][7], 42);
}

TEST(ImageBufferTest, RefusesTypesAndSizesWithoutAllocating) {
    ImageBufferHolder holder;
    QZ_ImageBuffer& b = holder.get();
    // The refusal happens before any block is taken, so allocation stays null and the holder has
    // nothing to release.
    EXPECT_EQ(QZ_AllocImageBuffer(4, 5, 2, 3, QZ_IM_EL_FLT, b, 0), vrk::qz::kInvalidImageFormat);
    EXPECT_EQ(b.allocation, nullptr);
    EXPECT_EQ(QZ_AllocImageBuffer(4, 5, -1, 3, QZ_IM_EL_US, b, 0), vrk::qz::kInvalidBufferSize);
    EXPECT_EQ(b.allocation, nullptr);
    // Freeing a buffer that holds no block does nothing.
    EXPECT_EQ(QZ_FreeImageBuffer(b), 0);
}

TEST(ImageBufferTest, FreeingTwiceReleasesOnce) {
    // No holder here, so the test frees the buffer itself.
    QZ_ImageBuffer b{};
    ASSERT_EQ(QZ_AllocImageBuffer(4, 5, 2, 3, QZ_IM_EL_UC, b, 0), 0);
    EXPECT_EQ(QZ_FreeImageBuffer(b), 0);
    EXPECT_EQ(b.allocation, nullptr);
    EXPECT_EQ(b.uc, nullptr);
    EXPECT_EQ(QZ_FreeImageBuffer(b), 0);
    // Freeing drops the block and row pointers but keeps the recorded geometry.
    EXPECT_EQ(b.hgh, 4);
}

TEST(ImageBufferTest, ClearZerosEverythingAndResetsNorm) {
    ImageBufferHolder holder;
    QZ_ImageBuffer& b = holder.get();
    ASSERT_EQ(QZ_AllocImageBuffer(3, 4, 2, 2, QZ_IM_EL_SS, b, 0), 0);
    // Borders are filled too, so the check below proves that clearing covers the whole laid-out
    // area, not only the image.
    for (int32_t r = b.minY; r <= b.maxY; ++r) {
        for (int32_t c = b.minX; c <= b.maxX; ++c) {
            b.ss[r][c] = -7;
        }
    }
    b.norm = 0.25f;
    ASSERT_EQ(QZ_ClearImageBuffer(b), 0);
    EXPECT_EQ(b.norm, 1.0f);
    for (int32_t r = b.minY; r <= b.maxY; ++r) {
        for (int32_t c = b.minX; c <= b.maxX; ++c) {
            EXPECT_EQ(b.ss[r][c], 0) << r << "," << c;
        }
    }
    ImageBufferHolder wide;
    ASSERT_EQ(QZ_AllocImageBuffer(3, 4, 2, 2, QZ_IM_EL_SLX2, wide.get(), 0), 0);
    // Two-value elements are accepted by the allocator but refused by both clearing and border
    // expansion.
    EXPECT_EQ(QZ_ClearImageBuffer(wide.get()), vrk::qz::kInvalidImageFormat);
    EXPECT_EQ(QZ_ExpandBorders(wide.get(), QZ_Rect{0, 0, 2, 3}), vrk::qz::kInvalidImageFormat);
}

TEST(ImageBufferTest, ExpandBordersReplicatesTheValidPart) {
    ImageBufferHolder holder;
    QZ_ImageBuffer& b = holder.get();
    ASSERT_EQ(QZ_AllocImageBuffer(4, 4, 2, 3, QZ_IM_EL_US, b, 0), 0);
    // Fields run y1, x1, y2, x2, so the valid part is rows 0..2 and columns 1..2.
    const QZ_Rect valid{0, 1, 2, 2};
    for (int32_t r = valid.y1; r <= valid.y2; ++r) {
        for (int32_t c = valid.x1; c <= valid.x2; ++c) {
            // Each value encodes its own position, e.g. (2, 2) holds 22, so a copied value shows
            // where it came from.
            b.us[r][c] = static_cast<uint16_t>(10 * r + c);
        }
    }
    ASSERT_EQ(QZ_ExpandBorders(b, valid), 0);
    for (int32_t r = b.minY; r <= b.maxY; ++r) {
        const int32_t nearestRow = std::clamp<int32_t>(r, valid.y1, valid.y2);
        for (int32_t c = b.minX; c <= b.maxX; ++c) {
            const int32_t nearestColumn = std::clamp<int32_t>(c, valid.x1, valid.x2);
            // Every border element takes the nearest valid one: (-2, -3) gets 1 from (0, 1) and
            // corner (5, 6) gets 22 from (2, 2).
            EXPECT_EQ(b.us[r][c], 10 * nearestRow + nearestColumn) << r << "," << c;
        }
    }
}

std::string g_lastMessage;
// The routine name is ignored; only the latest message is kept for the check.
void keepMessage(const char*, const char* message) {
    g_lastMessage = message;
}

TEST(QzRectTest, IntersectionAndDisjointRectangles) {
    QZ_Rect out{1, 2, 3, 4};
    // Each bound takes the larger start and smaller end: y1 = max(0, 5), x1 = max(0, -3), y2 =
    // min(9, 19), x2 = min(9, 7).
    ASSERT_EQ(QZ_Intersect(QZ_Rect{0, 0, 9, 9}, QZ_Rect{5, -3, 19, 7}, out), 0);
    EXPECT_EQ(out, (QZ_Rect{5, 0, 9, 7}));

    // The previous callback is restored right after the call so later tests report as before.
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(keepMessage);
    out = QZ_Rect{1, 2, 3, 4};
    EXPECT_EQ(QZ_Intersect(QZ_Rect{0, 0, 9, 9}, QZ_Rect{10, 0, 19, 9}, out),
              vrk::qz::kNoIntersection);
    QZ_SetupErrorTraceCallback(previous);
    // On no intersection the output rectangle is left as it was.
    EXPECT_EQ(out, (QZ_Rect{1, 2, 3, 4}));
    // The message is compared word for word, so any change to its format text must be matched
    // here.
    EXPECT_EQ(g_lastMessage,
              "Rectangles {y1=0,x1=0,y2=9,x2=9} and {y1=10,x1=0,x2=19,x2=9} does not intersect");
}

}  // namespace
