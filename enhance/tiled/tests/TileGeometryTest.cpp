// Tile geometry of the tiled restores: an image cut into several tiles must
// come out as if each part had been restored on its own. Crops of a single
// tile each, laid in a grid whose interiors cover the whole image, are
// restored alone and compared with the many-tile restore of the whole image,
// for the Std set (plain and packed integer path) and the W set in every
// border mode. A tile overlap too small for the filters' reach shows at the
// seams between tiles. The fixed value range keeps the scaling of a crop
// that of the whole image.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TileScheme.h"

namespace {

const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;
constexpr int32_t kHgh = 1200;
constexpr int32_t kWid = 1500;
constexpr int32_t kFixedRange = 0x100;
// A crop is one tile; its interior lies kMargin inside its edges, further
// than any filter here reaches.
constexpr int32_t kCrop = 600;
constexpr int32_t kMargin = 20;
// A crop of one tile runs the stages' single-tile plan (results delivered
// directly, another conversion), whose float rounding may put a few pixels
// one step apart; a wrong overlap moves many pixels along every seam.
constexpr int32_t kRoundingSteps = 10;

// A gradient with speckle, a bright square and diagonal stripes, so that
// every stage has edges and texture to work on.
std::vector<uint8_t> texturedImage() {
    std::mt19937 generator(17u);
    std::uniform_int_distribution<int32_t> speckle(-25, 25);
    std::vector<uint8_t> image(static_cast<std::size_t>(kHgh) * kWid);
    for (int32_t r = 0; r < kHgh; ++r) {
        for (int32_t c = 0; c < kWid; ++c) {
            int32_t v = 40 + (r + c) / 24 + speckle(generator);
            if (r > 500 && r < 700 && c > 650 && c < 900) {
                v += 90;
            }
            if (((r + 2 * c) / 9) % 5 == 0) {
                v += 40;
            }
            image[static_cast<std::size_t>(r) * kWid + c] =
                static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return image;
}

std::vector<uint8_t> cropOf(const std::vector<uint8_t>& image, int32_t top, int32_t left) {
    std::vector<uint8_t> crop(static_cast<std::size_t>(kCrop) * kCrop);
    for (int32_t r = 0; r < kCrop; ++r) {
        std::memcpy(&crop[static_cast<std::size_t>(r) * kCrop],
                    &image[static_cast<std::size_t>(top + r) * kWid + left], kCrop);
    }
    return crop;
}

// Crop origins along one side: the first at 0, the last at the far edge,
// steps small enough that the interiors overlap.
std::vector<int32_t> cropStarts(int32_t size) {
    std::vector<int32_t> starts;
    for (int32_t s = 0;; s += kCrop - 2 * kMargin) {
        starts.push_back(std::min(s, size - kCrop));
        if (s + kCrop >= size) {
            return starts;
        }
    }
}

using Restore =
    std::function<int32_t(const uint8_t*, uint8_t*, int32_t hgh, int32_t wid, int32_t mode)>;

class TileGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &m_std), 0);
        ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &m_w), 0);
        std::strcpy(m_std.oriFilter, "ori1_s05");
        std::strcpy(m_std.enhFilter, "enh2a_s07");
        // The same set on the packed integer path ("std" keywords).
        m_packed = m_std;
        std::strcpy(m_packed.preFilter, "aver3:S");
        const float speckleSmoothing[6] = {1.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.25f};
        std::memcpy(m_w.wPar, speckleSmoothing, sizeof speckleSmoothing);
    }

    // The whole image and every crop in border mode `mode`; the crops'
    // interiors, and in modes 0 to 3 also their sides on the image's edge,
    // must equal the whole image's restore there (up to a few rounding steps).
    void expectCropsMatch(const Restore& restore, int32_t mode) {
        SCOPED_TRACE(testing::Message() << "border mode " << mode);
        const std::vector<uint8_t> image = texturedImage();
        std::vector<uint8_t> whole(image.size());
        ASSERT_EQ(restore(image.data(), whole.data(), kHgh, kWid, mode), 0);
        // Edge sides treat the image's outside alike, except the periodic
        // mode, which wraps a crop around onto itself.
        const int32_t edgeMargin = mode == 4 ? kMargin : 0;
        for (const int32_t top : cropStarts(kHgh)) {
            for (const int32_t left : cropStarts(kWid)) {
                const std::vector<uint8_t> crop = cropOf(image, top, left);
                std::vector<uint8_t> alone(crop.size());
                ASSERT_EQ(restore(crop.data(), alone.data(), kCrop, kCrop, mode), 0);
                const int32_t r0 = top == 0 ? edgeMargin : kMargin;
                const int32_t c0 = left == 0 ? edgeMargin : kMargin;
                const int32_t r1 = top + kCrop == kHgh ? kCrop - edgeMargin : kCrop - kMargin;
                const int32_t c1 = left + kCrop == kWid ? kCrop - edgeMargin : kCrop - kMargin;
                int32_t differing = 0;
                int32_t largest = 0;
                int32_t firstR = -1;
                int32_t firstC = -1;
                for (int32_t r = r0; r < r1; ++r) {
                    for (int32_t c = c0; c < c1; ++c) {
                        const uint8_t expected =
                            whole[static_cast<std::size_t>(top + r) * kWid + left + c];
                        const int32_t got = alone[static_cast<std::size_t>(r) * kCrop + c];
                        if (got != expected) {
                            largest = std::max(largest, std::abs(got - expected));
                            if (differing++ == 0) {
                                firstR = top + r;
                                firstC = left + c;
                            }
                        }
                    }
                }
                EXPECT_LE(largest, 1) << "crop at " << top << "," << left;
                EXPECT_LE(differing, kRoundingSteps)
                    << "largest " << largest << " crop at " << top << "," << left
                    << ", first difference at image " << firstR << "," << firstC;
            }
        }
    }

    QZ_StdPar m_std{};
    QZ_StdPar m_packed{};
    QZ_WPar m_w{};
};

TEST_F(TileGeometryTest, TheWholeImageSpansSeveralTilesAndEachCropOne) {
    CTileSize whole{};
    ASSERT_EQ(QZ_ChooseTileSize(kHgh, kWid, 8, 3, 3, 4, 8, whole, nullptr), 0);
    EXPECT_GE(whole.tilesY, 2);
    EXPECT_GE(whole.tilesX, 2);
    CTileSize crop{};
    ASSERT_EQ(QZ_ChooseTileSize(kCrop, kCrop, 8, 3, 3, 4, 8, crop, nullptr), 0);
    EXPECT_EQ(crop.tilesY * crop.tilesX, 1);
}

TEST_F(TileGeometryTest, StdCropsMatchTheManyTileRestore) {
    const Restore restore = [this](const uint8_t* src, uint8_t* dst, int32_t hgh, int32_t wid,
                                   int32_t mode) {
        return QZ_ImageRestore2(src, dst, 0, &m_std, hgh, wid, mode, kFixedRange);
    };
    for (const int32_t mode : {0, 1, 2, 3, 4}) {
        expectCropsMatch(restore, mode);
    }
}

TEST_F(TileGeometryTest, PackedPathCropsMatchTheManyTileRestore) {
    const Restore restore = [this](const uint8_t* src, uint8_t* dst, int32_t hgh, int32_t wid,
                                   int32_t mode) {
        return QZ_ImageRestore2(src, dst, 0, &m_packed, hgh, wid, mode, kFixedRange);
    };
    for (const int32_t mode : {0, 1, 2, 3, 4}) {
        expectCropsMatch(restore, mode);
    }
}

TEST_F(TileGeometryTest, WCropsMatchTheManyTileRestore) {
    const Restore restore = [this](const uint8_t* src, uint8_t* dst, int32_t hgh, int32_t wid,
                                   int32_t mode) {
        return QZ_WRestore2(src, dst, 0, &m_w, hgh, wid, mode, kFixedRange);
    };
    for (const int32_t mode : {0, 1, 2, 3, 4}) {
        expectCropsMatch(restore, mode);
    }
}

}  // namespace
