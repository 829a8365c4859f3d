// The tile scheme: the chosen tilings, the working rectangles and stepping.
#include <gtest/gtest.h>
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzParameterSets.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstring>

#include "TileScheme.h"

namespace {

class TileSchemeTest : public ::testing::Test {
  protected:
    // The library's integer path off: column step 8.
    void SetUp() override { QZ_GetOverlap("PMA_OFF"); }
};

struct Tiling {
    int32_t hgh, wid, overlap, preOverlap, borderMode, processors;
    int32_t tileHgh, tileWid, tilesY, tilesX, slots;
};

TEST_F(TileSchemeTest, ChoosesTheCheapestTiling) {
    const Tiling cases[] = {
        // Two by two tiles of 536 x 536.
        {1024, 1024, 12, 5, 3, 4, 536, 536, 2, 2, 4},
        // One tile of 500 x 664 (cost 332000): one worker.
        {480, 640, 10, 5, 3, 4, 500, 664, 1, 1, 1},
        // Many tiles on 8 processors: the 8 worker slots, not 16.
        {4000, 4000, 12, 5, 3, 8, 596, 824, 7, 5, 8},
        // Long thin images: tiles as narrow (or low) as the image with its
        // overlaps, on the column step 8, not 64 wide or high.
        {32767, 1, 8, 1, 3, 4, 980, 24, 34, 1, 8},
        {1, 32767, 8, 1, 3, 4, 18, 928, 1, 36, 8},
        // As narrow as the smallest tile with its overlaps: 64 wide as before.
        {4000, 40, 12, 5, 3, 4, 1024, 64, 4, 1, 4},
    };
    for (const Tiling& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hgh << " x " << c.wid);
        CTileSize d{};
        ASSERT_EQ(QZ_ChooseTileSize(c.hgh, c.wid, c.overlap, c.preOverlap, c.borderMode,
                                    c.processors, 8, d, nullptr),
                  0);
        EXPECT_EQ(d.efHgh + 2 * c.overlap, c.tileHgh);
        EXPECT_EQ(d.efWid + 2 * c.overlap, c.tileWid);
        EXPECT_EQ(d.tilesY, c.tilesY);
        EXPECT_EQ(d.tilesX, c.tilesX);
        EXPECT_EQ(d.slots, c.slots);
        EXPECT_EQ(d.current, 0);
        EXPECT_EQ(d.endReached, 0);
    }
}

TEST_F(TileSchemeTest, FramedModesLeaveTheFrameToTheEdgeTiles) {
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(512, 512, 12, 5, 1, 4, 8, d, nullptr), 0);
    EXPECT_EQ(d.startY, 12);
    EXPECT_EQ(d.startX, 12);
    EXPECT_EQ(d.efHgh, 488);
    EXPECT_EQ(d.lastEfHgh, 500);
    EXPECT_EQ(d.originY, 12);
    // The first tile row's output reaches up into the frame.
    EXPECT_EQ(d.prenh.y1, -12);
    EXPECT_EQ(d.ori.y1, -12);
}

TEST_F(TileSchemeTest, RectanglesOfFirstInnerAndLastTiles) {
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(1024, 1024, 12, 5, 3, 4, 8, d, nullptr), 0);
    EXPECT_EQ(d.prenh, (QZ_Rect{0, 0, 511, 511}));
    EXPECT_EQ(d.ori, (QZ_Rect{-5, -5, 516, 516}));
    EXPECT_EQ(d.enh, d.prenh);
    ASSERT_EQ(QZ_IncTileDescr(d), 0);
    ASSERT_EQ(QZ_IncTileDescr(d), 0);
    ASSERT_EQ(QZ_IncTileDescr(d), 0);
    EXPECT_EQ(d.current, 3);
    EXPECT_EQ(d.originY, 512);
    EXPECT_EQ(d.originX, 512);
    EXPECT_EQ(d.prenh, (QZ_Rect{0, 0, 511, 511}));
    EXPECT_EQ(d.ori, (QZ_Rect{-5, -5, 516, 516}));
}

TEST_F(TileSchemeTest, LastTileRowKeepsTheOrientationWithinTheOverlap) {
    // 1000 rows: the last tile row has 1000 - 512 = 488 output rows.
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(1000, 1024, 12, 5, 3, 4, 8, d, nullptr), 0);
    ASSERT_EQ(d.tilesY, 2);
    const int32_t lastRow = d.lastEfHgh;
    while (d.current < d.tilesX) {
        ASSERT_EQ(QZ_IncTileDescr(d), 0);
    }
    EXPECT_EQ(d.prenh.y2, lastRow - 1);
    EXPECT_EQ(d.ori.y2, std::min(lastRow + 5 - 1, d.efHgh + 12 - 1));
}

TEST_F(TileSchemeTest, SteppingPastTheLastTile) {
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(1000, 2600, 4, 2, 3, 4, 8, d, nullptr), 0);
    ASSERT_EQ(d.tilesY, 2);
    ASSERT_EQ(d.tilesX, 3);
    for (int32_t step = 1; step <= 5; ++step) {
        ASSERT_EQ(QZ_IncTileDescr(d), 0);
        EXPECT_EQ(d.endReached, 0);
    }
    EXPECT_EQ(d.current, 5);
    EXPECT_EQ(d.originY, d.efHgh);
    EXPECT_EQ(d.originX, 2 * d.efWid);
    ASSERT_EQ(QZ_IncTileDescr(d), 0);
    EXPECT_EQ(d.endReached, 1);
    EXPECT_EQ(QZ_IncTileDescr(d), vrk::qz::kTilePastLast);
}

TEST_F(TileSchemeTest, OverlapThatLeavesNoTileIsRefused) {
    CTileSize d{};
    EXPECT_EQ(QZ_ChooseTileSize(512, 512, 32, 5, 3, 4, 8, d, nullptr), vrk::qz::kTileSizeFailed);
    EXPECT_EQ(QZ_ChooseTileSize(512, 512, 31, 5, 3, 4, 8, d, nullptr), 0);
    // In the framed modes a frame wider than the image leaves nothing to
    // tile; the other modes tile the whole image.
    EXPECT_EQ(QZ_ChooseTileSize(20, 60, 12, 5, 1, 4, 8, d, nullptr), vrk::qz::kTileSizeFailed);
    EXPECT_EQ(QZ_ChooseTileSize(60, 20, 12, 5, 0, 4, 8, d, nullptr), vrk::qz::kTileSizeFailed);
    EXPECT_EQ(QZ_ChooseTileSize(24, 24, 12, 5, 1, 4, 8, d, nullptr), 0);
    EXPECT_EQ(QZ_ChooseTileSize(20, 20, 12, 5, 3, 4, 8, d, nullptr), 0);
    EXPECT_EQ(d.tilesY * d.tilesX, 1);
}

TEST_F(TileSchemeTest, IntegerPathWidensTheColumnStep) {
    // 396 + 2 * 4 = 404 columns: step 8 gives a tile of 408, step 32 one
    // of 416.
    CTileSize d{};
    QZ_GetOverlap("PMA_CONV");
    ASSERT_EQ(QZ_ChooseTileSize(40, 396, 4, 2, 3, 4, 8, d, nullptr), 0);
    QZ_GetOverlap("PMA_OFF");
    EXPECT_EQ(d.efWid + 8, 416);
    ASSERT_EQ(QZ_ChooseTileSize(40, 396, 4, 2, 3, 4, 8, d, nullptr), 0);
    EXPECT_EQ(d.efWid + 8, 408);
}

TEST_F(TileSchemeTest, OrientationKeywordChoosesTheColumnStep) {
    fusebandPars band{};
    struct Case {
        const char* keyword;
        int32_t wid;
        int32_t tileWid;
    };
    const Case cases[] = {
        // 396 + 2 * 4 columns: step 8 gives 408, step 16 gives 416.
        {"stdtrq", 396, 408},
        {"STDTRQ:x", 396, 408},
        {"nag", 396, 416},
        // A width of exactly 400 takes step 32: 424 columns give 448.
        {"nag", 400, 448},
        {"stdtrq", 400, 424},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << " " << c.wid);
        std::memset(band.oriAlgo, 0, sizeof band.oriAlgo);
        std::strncpy(band.oriAlgo, c.keyword, sizeof band.oriAlgo - 1);
        const int32_t overlap = c.wid == 400 ? 12 : 4;
        CTileSize d{};
        ASSERT_EQ(QZ_ChooseTileSize(40, c.wid, overlap, 2, 3, 4, 8, d, &band), 0);
        EXPECT_EQ(d.efWid + 2 * overlap, c.tileWid);
    }
}

}  // namespace
