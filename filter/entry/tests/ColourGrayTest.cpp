/*
 * Checks the colour-to-gray rounding against worked values and against a floating-point formula
 * for every possible sum, and the adding of the gray change to colour bytes, apart and in place.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "ColourGray.h"

namespace {

struct GrayCase {
    std::array<unsigned char, 3> colour;
    unsigned char gray;
};

TEST(ColourGray, GrayIsTheRoundedMeanOfThePixel) {
    // Sums 61, 60, 1, 2 and 765: 61 + 1 = 62 over 3 gives 20, and 2 + 1 = 3 over 3 gives 1.
    const std::array<GrayCase, 5> cases{{
        {{10, 20, 31}, 20},
        {{10, 20, 30}, 20},
        {{0, 0, 1}, 0},
        {{0, 1, 1}, 1},
        {{255, 255, 255}, 255},
    }};
    for (const GrayCase& c : cases) {
        unsigned char gray = 99;
        QZIE_RGBToGray(c.colour.data(), &gray, 1, 1);
        EXPECT_EQ(gray, c.gray) << int(c.colour[0]) << "," << int(c.colour[1]) << ","
                                << int(c.colour[2]);
    }
}

TEST(ColourGray, EverySumRoundsAsTheDoubleFormula) {
    for (int sum = 0; sum <= 765; ++sum) {
        // Spreads sum over the three bytes, filling each before the next; 600 becomes 255, 255,
        // 90.
        const std::array<unsigned char, 3> colour{
            static_cast<unsigned char>(std::min(sum, 255)),
            static_cast<unsigned char>(std::clamp(sum - 255, 0, 255)),
            static_cast<unsigned char>(std::max(sum - 510, 0))};
        unsigned char gray = 0;
        QZIE_RGBToGray(colour.data(), &gray, 1, 1);
        const double expected = std::trunc(sum * 0.3333333333333333 + 0.5);
        EXPECT_EQ(gray, static_cast<int>(expected)) << sum;
    }
}

TEST(ColourGray, ColourTakesTheGrayChangeClamped) {
    const std::vector<unsigned char> grayIn{100, 100, 100};
    const std::vector<unsigned char> grayOut{140, 60, 100};
    const std::vector<unsigned char> colourIn{250, 100, 0, 250, 100, 30, 1, 2, 3};
    // Filled with 7 so that a byte left unwritten would show.
    std::vector<unsigned char> colourOut(colourIn.size(), 7);
    QZIE_AddGrayDifference(grayIn.data(), grayOut.data(), colourIn.data(), colourOut.data(), 3, 1);
    // Pixel 0 moves by +40 (250 clamps to 255), pixel 1 by -40 (30 clamps to 0), pixel 2 not at
    // all.
    EXPECT_EQ(colourOut, (std::vector<unsigned char>{255, 140, 40, 210, 60, 0, 1, 2, 3}));

    // In place: the colour image is its own input.
    std::vector<unsigned char> inPlace = colourIn;
    QZIE_AddGrayDifference(grayIn.data(), grayOut.data(), inPlace.data(), inPlace.data(), 3, 1);
    EXPECT_EQ(inPlace, colourOut);
}

}  // namespace
