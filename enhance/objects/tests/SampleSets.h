#pragma once

#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ObjectTestSupport.h"

namespace vrk::qz::testing {

constexpr int16_t kSampleSide = 64;

// A source with edges and texture, and a pattern an output starts from.
inline std::vector<uint8_t> sourceImage(int16_t side = kSampleSide) {
    std::vector<uint8_t> image(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < image.size(); ++i) {
        const size_t row = i / side;
        const size_t column = i % side;
        image[i] =
            static_cast<uint8_t>(40 + column + (row % 13) * 9 + ((row / 8 + column / 8) % 2) * 60);
    }
    return image;
}

inline std::vector<uint8_t> patternImage(int16_t side = kSampleSide) {
    std::vector<uint8_t> image(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 151u + 7u) >> 3);
    }
    return image;
}

// A set of every kind made from the shipped samples, small enough for a
// 32 x 32 image, and a mask over most of an image of the given side.
struct SampleSets {
    explicit SampleSets(int16_t side = kSampleSide) {
        EXPECT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
        EXPECT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &w), 0);
        EXPECT_EQ(QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &band),
                  0);
        wFirst = QZ_WEnhPar{2, w, std};
        stdFirst = QZ_WEnhPar{0x102, w, std};
        db = QZ_DBEnhPar{4, std, std, 3, 50, 1.0f, 0, 100};
        lc.dbEnh = db;
        lc.dbEnh.id = 5;
        lc.levels = 2;
        lc.levelGain[0] = lc.levelGain[1] = 1.5f;
        lc.levelPower[0] = lc.levelPower[1] = 0.8f;
        mb.id = 6;
        mb.resolution = 0.2;
        mb.bandCount = 2;
        // A coarse band of half the size, filtered by W, and the full-size
        // band filtered by W and then Std.
        mb.bands[0] = QZ_MBEnhBand{1, 1.5, 1.0, 0.1, w, std};
        mb.bands[1] = QZ_MBEnhBand{3, 1.0, 1.0, 1.0, w, std};
        fuse = QZ_FUSEPar{7, 3, 0, 0.0f, 0.8f, 2.0f, 0.0625f, 0.33f, 2.0f, band, band};
        mask = std::vector<uint8_t>(static_cast<size_t>(side) * side, 0);
        for (int32_t r = side * 12 / 64; r < side * 52 / 64; ++r) {
            std::memset(mask.data() + r * side + side / 8, 1, static_cast<size_t>(side * 44 / 64));
        }
    }

    QZ_StdPar std{};
    QZ_WPar w{};
    fusebandPars band{};
    QZ_WEnhPar wFirst{};
    QZ_WEnhPar stdFirst{};
    QZ_DBEnhPar db{};
    QZ_LCEnhPar lc{};
    QZ_MBEnhPar mb{};
    QZ_FUSEPar fuse{};
    std::vector<uint8_t> mask;
};

}  // namespace vrk::qz::testing
