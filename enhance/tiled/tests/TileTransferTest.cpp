// Tiles read from and written back to caller images: every border mode and
// element type, the normalisation rules and the shift form of the scaling.
#include <gtest/gtest.h>
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CpuDetection.h"
#include "ImageBuffer.h"
#include "PackedPath.h"
#include "TileScheme.h"
#include "TileTransfer.h"

namespace {

using vrk::qz::ImageBufferHolder;

// A deterministic image of hgh x wid elements of the given type spanning
// the type's range; signed values stay within +-32767, whose scale onto the
// full range does not lose a step.
std::vector<uint8_t> makeImage(int32_t type, int32_t hgh, int32_t wid) {
    // Each element takes one byte for 8-bit images and two bytes for both 16-bit types; the buffer
    // holds hgh × wid elements of that size.
    const int32_t size = type == QZ_IM_EL_UC ? 1 : 2;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(hgh) * wid * size);
    // A fixed seed and a linear congruential step, wrapping modulo 2^32 in unsigned arithmetic,
    // give the same image on every call.
    uint32_t state = 12345;
    for (int32_t i = 0; i < hgh * wid; ++i) {
        state = state * 1103515245u + 12345u;
        // Only the high 16 bits of the state are used as the sample.
        const uint32_t value = state >> 16;
        if (type == QZ_IM_EL_UC) {
            // The narrowing cast keeps the low byte, so 8-bit samples cover 0 to 255.
            bytes[i] = static_cast<uint8_t>(value);
        } else if (type == QZ_IM_EL_US) {
            reinterpret_cast<uint16_t*>(bytes.data())[i] = static_cast<uint16_t>(value);
        } else {
            // value % 65535 lies in 0..65534, so the result lies in -32767..32767, and -32768
            // never occurs: 0 gives -32767, and 65534 gives 32767.
            reinterpret_cast<int16_t*>(bytes.data())[i] =
                static_cast<int16_t>(value % 65535 - 32767);
        }
    }
    return bytes;
}

// Signed images read into signed buffers; 8-bit and unsigned 16-bit images read into unsigned
// 16-bit buffers, the only pairing RefusedPairings leaves open for 8-bit.
int32_t bufferTypeFor(int32_t imageType) {
    return imageType == QZ_IM_EL_SS ? QZ_IM_EL_SS : QZ_IM_EL_US;
}

class TileTransferTest : public ::testing::Test {
  protected:
    void SetUp() override { QZ_GetOverlap("PMA_OFF"); }
    // ShiftScalingEqualsTheRoundingScale sets the packed-path switch and the CPU type; resetting
    // both here lets each later test start from the defaults.
    void TearDown() override {
        vrk::qz::packedPath() = 0;
        QZ_SetCPUType(0);
    }
};

// maxAbs and simdPath are passed unchanged as the maximum and packed-path arguments of QZ_GetTile.
struct RoundTrip {
    int32_t type;
    float maxAbs;
    bool simdPath;
};

TEST_F(TileTransferTest, TilesRoundTripInEveryBorderModeAndType) {
    // 1100 rows need two tile rows.
    constexpr int32_t kHgh = 1100;
    constexpr int32_t kWid = 300;
    constexpr int32_t kOverlap = 8;
    const RoundTrip cases[] = {
        // 8-bit, shifted into the upper byte on the packed path.
        {QZ_IM_EL_UC, 255.0f, true},
        // 8-bit with the element type's fixed range.
        {QZ_IM_EL_UC, 255.0f, false},
        // 16-bit, each tile measured.
        {QZ_IM_EL_US, 0.0f, false},
        {QZ_IM_EL_SS, 0.0f, false},
        {QZ_IM_EL_SS, 32767.0f, false},
    };
    // Each of the border modes 0 to 4 is crossed with each element-type case.
    for (const int32_t mode : {0, 1, 2, 3, 4}) {
        for (const RoundTrip& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << " type " << c.type << " maxAbs " << c.maxAbs);
            const std::vector<uint8_t> source = makeImage(c.type, kHgh, kWid);
            std::vector<uint8_t> destination(source.size(), 0);
            CTileSize d{};
            ASSERT_EQ(QZ_ChooseTileSize(kHgh, kWid, kOverlap, 3, mode, 2, 8, d, nullptr), 0);
            // With at least two tile rows, the seam between tile rows is read and written as well
            // as the image edges.
            ASSERT_GT(d.tilesY, 1);
            ImageBufferHolder buffer;
            // Each buffer has an effective tile area plus an overlap border on every side, holding
            // one tile at a time.
            ASSERT_EQ(QZ_AllocImageBuffer(d.efHgh, d.efWid, kOverlap, kOverlap,
                                          bufferTypeFor(c.type), buffer.get(), 0),
                      0);
            // QZ_IncTileDescr sets endReached once it steps past the last tile, so the loop visits
            // each tile exactly once.
            while (d.endReached == 0) {
                ASSERT_EQ(
                    QZ_GetTile(source.data(), c.type, d, buffer.get(), c.maxAbs, c.simdPath, true),
                    0);
                // PutTile writes only the tile's output part into the destination, so overlapping
                // borders are never written twice.
                ASSERT_EQ(QZ_PutTile(buffer.get(), d, destination.data(), c.type), 0);
                ASSERT_EQ(QZ_IncTileDescr(d), 0);
            }
            // The destination starts at zero, so exact equality means every element was covered by
            // some tile. It also means the scaling and normalisation in GetTile were undone
            // exactly by PutTile.
            EXPECT_EQ(destination, source);
        }
    }
}

// The value that a border element must hold, by border mode, for an image
// of hgh x wid bytes read into a buffer unscaled.
int32_t expectedBorderValue(const std::vector<uint8_t>& image, int32_t hgh, int32_t wid,
                            int32_t mode, int32_t y, int32_t x) {
    // Elements inside the image read straight through, whatever the mode.
    if (y >= 0 && y < hgh && x >= 0 && x < wid) {
        return image[y * wid + x];
    }
    switch (mode) {
        case 2:
            // Mode 2 fills outside elements with zero.
            return 0;
        case 4:
            // The double modulo wraps negative indices too: with hgh 10, y = -14 gives -14 % 10 =
            // -4, then (-4 + 10) % 10 = 6.
            return image[((y % hgh + hgh) % hgh) * wid + (x % wid + wid) % wid];
        default:
            // The remaining modes repeat the nearest edge element.
            return image[std::clamp(y, 0, hgh - 1) * wid + std::clamp(x, 0, wid - 1)];
    }
}

TEST_F(TileTransferTest, BordersOutsideTheImageFollowTheMode) {
    constexpr int32_t kHgh = 10;
    constexpr int32_t kWid = 12;
    // Borders wider than the image: a periodic read wraps more than once.
    constexpr int32_t kOverlap = 14;
    const std::vector<uint8_t> image = makeImage(QZ_IM_EL_UC, kHgh, kWid);
    for (const int32_t mode : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        CTileSize d{};
        ASSERT_EQ(QZ_ChooseTileSize(kHgh, kWid, kOverlap, 2, mode, 1, 8, d, nullptr), 0);
        ImageBufferHolder buffer;
        QZ_ImageBuffer& b = buffer.get();
        ASSERT_EQ(QZ_AllocImageBuffer(d.efHgh, d.efWid, kOverlap, kOverlap, QZ_IM_EL_US, b, 0), 0);
        // Not normalised: 8-bit values are shifted by 8 on the packed path.
        ASSERT_EQ(QZ_GetTile(image.data(), QZ_IM_EL_UC, d, b, 255.0f, true, false), 0);
        // A periodic tile is scaled like the others.
        const int32_t factor = 256;
        // The loops run over minY..maxY and minX..maxX, which include the border, so every border
        // element is checked against its mode.
        for (int32_t r = b.minY; r <= b.maxY; ++r) {
            for (int32_t c = b.minX; c <= b.maxX; ++c) {
                ASSERT_EQ(b.us[r][c], factor * expectedBorderValue(image, kHgh, kWid, mode, r, c))
                    << r << "," << c;
            }
        }
    }
}

TEST_F(TileTransferTest, EightBitImageOnThePackedPathKeepsItsScale) {
    const std::vector<uint8_t> image = makeImage(QZ_IM_EL_UC, 20, 20);
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(20, 20, 2, 1, 3, 1, 8, d, nullptr), 0);
    ImageBufferHolder buffer;
    ASSERT_EQ(QZ_AllocImageBuffer(d.efHgh, d.efWid, 2, 2, QZ_IM_EL_US, buffer.get(), 0), 0);
    ASSERT_EQ(QZ_GetTile(image.data(), QZ_IM_EL_UC, d, buffer.get(), 255.0f, true, true), 0);
    // With maximum 255 and normalisation on, norm stays 1 and each byte is multiplied by 256: 255
    // × 256 = 65280 still fits 16 bits.
    EXPECT_EQ(buffer.get().norm, 1.0f);
    EXPECT_EQ(buffer.get().us[3][4], 256 * image[3 * 20 + 4]);
    // Smaller maxima shift further up.
    ASSERT_EQ(QZ_GetTile(image.data(), QZ_IM_EL_UC, d, buffer.get(), 40.0f, true, true), 0);
    // norm 0.25 records a factor of 1024 instead of 256. With maximum 40, 40 × 1024 = 40960 fits
    // 16 bits, while 40 × 2048 would not.
    EXPECT_EQ(buffer.get().norm, 256.0f / 1024.0f);
}

TEST_F(TileTransferTest, SignedTileOfUnitMaximumSpansTheRange) {
    const int16_t image[4] = {-1, 0, 1, 1};
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(2, 2, 1, 1, 3, 1, 8, d, nullptr), 0);
    ImageBufferHolder buffer;
    ASSERT_EQ(QZ_AllocImageBuffer(d.efHgh, d.efWid, 1, 1, QZ_IM_EL_SS, buffer.get(), 0), 0);
    // A maximum of 0 makes GetTile measure the tile. Here the largest magnitude is 1, and it is
    // stretched to 32767.
    ASSERT_EQ(QZ_GetTile(image, QZ_IM_EL_SS, d, buffer.get(), 0.0f, false, true), 0);
    EXPECT_EQ(buffer.get().ss[0][0], -32767);
    EXPECT_EQ(buffer.get().ss[0][1], 0);
    // ss[1][0] is image[2], which is 1, so it becomes the top of the range.
    EXPECT_EQ(buffer.get().ss[1][0], 32767);
    EXPECT_FLOAT_EQ(buffer.get().norm, 1.0f / 32767.009765625f);
}

TEST_F(TileTransferTest, RefusedPairings) {
    const uint8_t image[4] = {1, 2, 3, 4};
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(2, 2, 1, 1, 3, 1, 8, d, nullptr), 0);
    ImageBufferHolder signedBuffer;
    ASSERT_EQ(QZ_AllocImageBuffer(d.efHgh, d.efWid, 1, 1, QZ_IM_EL_SS, signedBuffer.get(), 0), 0);
    // An 8-bit image reads only into an unsigned 16-bit buffer.
    EXPECT_EQ(QZ_GetTile(image, QZ_IM_EL_UC, d, signedBuffer.get(), 255.0f, false, true),
              vrk::qz::kInvalidImageFormat);
    // A QZ_IM_EL_SL source is refused for this buffer too.
    EXPECT_EQ(QZ_GetTile(image, QZ_IM_EL_SL, d, signedBuffer.get(), 255.0f, false, true),
              vrk::qz::kInvalidImageFormat);
    // The border mode is changed after tiling to check that the periodic read refuses the same
    // pairing; mode 3 is restored before the PutTile checks.
    d.borderMode = 4;
    EXPECT_EQ(QZ_GetTile(image, QZ_IM_EL_UC, d, signedBuffer.get(), 255.0f, false, true),
              vrk::qz::kInvalidImageFormat);
    d.borderMode = 3;
    uint16_t out[4] = {};
    // A signed buffer can be written neither to an unsigned 16-bit image nor to a QZ_IM_EL_SL
    // image.
    EXPECT_EQ(QZ_PutTile(signedBuffer.get(), d, out, QZ_IM_EL_US), vrk::qz::kInvalidImageFormat);
    EXPECT_EQ(QZ_PutTile(signedBuffer.get(), d, out, QZ_IM_EL_SL), vrk::qz::kInvalidImageFormat);
}

TEST_F(TileTransferTest, PutClampsToTheDestinationRange) {
    CTileSize d{};
    ASSERT_EQ(QZ_ChooseTileSize(1, 2, 1, 1, 3, 1, 8, d, nullptr), 0);
    ImageBufferHolder buffer;
    QZ_ImageBuffer& b = buffer.get();
    ASSERT_EQ(QZ_AllocImageBuffer(d.efHgh, d.efWid, 1, 1, QZ_IM_EL_US, b, 0), 0);
    b.us[0][0] = 65535;
    b.us[0][1] = 100;
    // A norm of 2 doubles the buffer values on the way out.
    b.norm = 2.0f;
    uint8_t bytes[2] = {};
    ASSERT_EQ(QZ_PutTile(b, d, bytes, QZ_IM_EL_UC), 0);
    EXPECT_EQ(bytes[0], 255);
    // These values fit 100 × 2 = 200 brought down by 256 and rounded to 1, and 65535 × 2 clamped
    // to 255.
    EXPECT_EQ(bytes[1], 1);
    uint16_t words[2] = {};
    ASSERT_EQ(QZ_PutTile(b, d, words, QZ_IM_EL_US), 0);
    EXPECT_EQ(words[0], 65535);
    // For 16-bit output, 100 × 2 gives 200, and 65535 × 2 clamps to 65535.
    EXPECT_EQ(words[1], 200);
}

TEST_F(TileTransferTest, ShiftScalingEqualsTheRoundingScale) {
    // CPU type 4 is set for this test and reset in TearDown.
    QZ_SetCPUType(4);
    // Rows of 32 elements (whole groups of eight) and of 29.
    for (const int32_t wid : {24, 21}) {
        ImageBufferHolder shifted;
        ImageBufferHolder rounded;
        ASSERT_EQ(QZ_AllocImageBuffer(4, wid, 2, 4, QZ_IM_EL_US, shifted.get(), 0), 0);
        ASSERT_EQ(QZ_AllocImageBuffer(4, wid, 2, 4, QZ_IM_EL_US, rounded.get(), 0), 0);
        // Factors from 2^1 to 2^11 are covered, and each factor is a power of two so the shift
        // form applies.
        for (int32_t shift = 1; shift <= 11; ++shift) {
            SCOPED_TRACE(testing::Message() << "width " << wid << " shift " << shift);
            const float factor = static_cast<float>(1 << shift);
            for (QZ_ImageBuffer* b : {&shifted.get(), &rounded.get()}) {
                // The value restarts at 1 for each buffer, so both buffers hold the same pattern.
                // It wraps modulo 65536 and reaches large values, where both forms must agree on
                // out-of-range products.
                uint16_t value = 1;
                for (int32_t r = b->minY; r <= b->maxY; ++r) {
                    for (int32_t c = b->minX; c <= b->maxX; ++c) {
                        b->us[r][c] = value;
                        value = static_cast<uint16_t>(value * 7 + 3);
                    }
                }
            }
            // The packed path selects the shift form and is cleared again before the rounding form
            // runs.
            vrk::qz::packedPath() = 1;
            QZ_ScaleImageBuffer(shifted.get(), factor);
            vrk::qz::packedPath() = 0;
            QZ_ScaleImageBuffer(rounded.get(), factor);
            const QZ_ImageBuffer& b = rounded.get();
            // The comparison covers the border as well as the interior.
            for (int32_t r = b.minY; r <= b.maxY; ++r) {
                for (int32_t c = b.minX; c <= b.maxX; ++c) {
                    ASSERT_EQ(shifted.get().us[r][c], b.us[r][c]) << r << "," << c;
                }
            }
        }
    }
}

}  // namespace
