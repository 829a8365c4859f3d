// The W filter's second part on a textured tile (a gradient with a bright
// square) against tools/w_part_ii_reference.py, which evaluates the filter's
// formula in double precision from the same samples and disc sums: the plain
// and the four-wide form, unsigned and signed tiles, a smoothing set and one
// with every term in play.
#include <gtest/gtest.h>
#include <qzrestore/QzElementType.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageBuffer.h"
#include "WStage.h"

namespace {

constexpr float kWeightSum = 8.4243f;
constexpr float kDiscCount = 25.0f;
// The four-wide form reads and writes up to three columns right of the tile.
constexpr int32_t kBorderX = 4;

struct Pixel {
    int32_t v;
    float a;
    float b;
    float d;
    int32_t expected;
};

struct Tile {
    int32_t type = 0;
    int32_t hgh = 0;
    int32_t wid = 0;
    float norm = 1.0f;
    std::string name;
    float w[6] = {};
    std::vector<Pixel> pixels;
};

std::vector<Tile> readTiles() {
    std::ifstream file(QZ_W_TEST_DATA "w_part_ii_reference.txt");
    std::vector<Tile> tiles;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.rfind("tile", 0) == 0) {
            Tile tile;
            std::string word;
            fields >> word >> tile.type >> tile.hgh >> tile.wid >> tile.norm >> tile.name;
            for (float& w : tile.w) {
                fields >> w;
            }
            tiles.push_back(tile);
            continue;
        }
        Pixel p{};
        fields >> p.v >> p.a >> p.b >> p.d >> p.expected;
        tiles.back().pixels.push_back(p);
    }
    return tiles;
}

// Runs one form of the second part over the tile's data and answers the
// largest distance from the reference.
int32_t largestDistance(const Tile& tile, void (*form)(const vrk::qz::WPartIIArgs&)) {
    vrk::qz::ImageBufferHolder input;
    vrk::qz::ImageBufferHolder sums;
    vrk::qz::ImageBufferHolder squareSums;
    vrk::qz::ImageBufferHolder output;
    EXPECT_EQ(QZ_AllocImageBuffer(tile.hgh, tile.wid, 0, kBorderX, tile.type, input.get(), 0), 0);
    EXPECT_EQ(QZ_AllocImageBuffer(tile.hgh, tile.wid, 0, kBorderX, tile.type, output.get(), 0), 0);
    EXPECT_EQ(QZ_AllocImageBuffer(tile.hgh, tile.wid, 0, kBorderX, QZ_IM_EL_SLX2, sums.get(), 0),
              0);
    EXPECT_EQ(
        QZ_AllocImageBuffer(tile.hgh, tile.wid, 0, kBorderX, QZ_IM_EL_SLX2, squareSums.get(), 0),
        0);
    QZ_ClearImageBuffer(input.get());
    input.get().norm = tile.norm;
    for (int32_t r = 0; r < tile.hgh; ++r) {
        for (int32_t c = 0; c < tile.wid; ++c) {
            const Pixel& p = tile.pixels[static_cast<std::size_t>(r) * tile.wid + c];
            if (tile.type == QZ_IM_EL_SS) {
                input.get().ss[r][c] = static_cast<int16_t>(p.v);
            } else {
                input.get().us[r][c] = static_cast<uint16_t>(p.v);
            }
            sums.get().slx2[r][c][0] = std::bit_cast<int32_t>(p.a);
            sums.get().slx2[r][c][1] = std::bit_cast<int32_t>(p.b);
            squareSums.get().slx2[r][c][0] = std::bit_cast<int32_t>(p.d);
        }
    }
    const vrk::qz::WPartIIArgs args{
        &input.get(), &sums.get(), &squareSums.get(), &output.get(), 0,   0, tile.hgh - 1,
        tile.wid - 1, tile.w,      kWeightSum,        kDiscCount,    true};
    form(args);
    int32_t largest = 0;
    for (int32_t r = 0; r < tile.hgh; ++r) {
        for (int32_t c = 0; c < tile.wid; ++c) {
            const int32_t got =
                tile.type == QZ_IM_EL_SS ? output.get().ss[r][c] : output.get().us[r][c];
            const int32_t want = tile.pixels[static_cast<std::size_t>(r) * tile.wid + c].expected;
            largest = std::max(largest, std::abs(got - want));
        }
    }
    return largest;
}

TEST(WPartIITest, TexturedTilesMatchTheFormulaInBothForms) {
    const std::vector<Tile> tiles = readTiles();
    ASSERT_EQ(tiles.size(), 4u);
    for (const Tile& tile : tiles) {
        SCOPED_TRACE(testing::Message() << "type " << tile.type << " set " << tile.name);
        ASSERT_EQ(tile.pixels.size(), static_cast<std::size_t>(tile.hgh) * tile.wid);
        // Single precision against double: one step of rounding at most.
        EXPECT_LE(largestDistance(tile, vrk::qz::wPartIIPlain), 1);
        EXPECT_LE(largestDistance(tile, vrk::qz::wPartIISimd), 1);
    }
}

}  // namespace
