// The whole road on the simulated board: B-mode acquisition of the phantom,
// scan conversion and enhancement. The phantom's first point target must
// still lie where the linear probe's geometry puts it in the enhanced image.
#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_test/PrivateDirectory.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "GrayImageFiles.h"

namespace {

TEST(RoadTest, TheEnhancedPhantomKeepsItsPointTargetInPlace) {
    const vrk::test::PrivateDirectory folder("road-test");
    const std::string raw = (folder / "road-test-raw.png").string();
    const std::string enhanced = (folder / "road-test-enhanced.png").string();
    const std::string command = std::string("VRK_SIMULATED_BOARD=3 '") + ROAD_PROGRAM + "' '" +
                                ROAD_SETTINGS_DIR + "' 0 '" + raw + "' 0 '" + ROAD_PARAMETERS +
                                "' '" + enhanced + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    vrk::example::GrayImage image;
    std::string error;
    ASSERT_TRUE(vrk::example::readGrayImage(enhanced, image, error)) << error;
    // The linear probe: 128 elements 300 microns apart, 128 lines; 100
    // microns a pixel, the array's centre at column 256.
    ASSERT_EQ(image.width, 512);
    constexpr int kLines = 128;
    constexpr int kElements = 128;
    constexpr double kPitch = 300.0;
    constexpr double kPixel = 100.0;
    // The phantom's first target, at its place across the lines and its
    // depth in millimetres.
    const vrk::board::FrameGenerator::Reflector target0 =
        vrk::board::FrameGenerator::reflectors().front();
    const double line = target0.across * kLines / 1024.0 - 0.5;
    const double x =
        -(kElements - 1) / 2.0 * kPitch + line * kPitch * (kElements - 1) / (kLines - 1.0);
    const double depth = target0.depthMicrons;
    const double expectedColumn = image.width / 2 + x / kPixel;
    const double expectedRow = depth / kPixel;
    ASSERT_LT(expectedRow + 20, image.height);

    // The enhancement reshapes the levels and the speckle: the target is
    // told by the mean of a box its size (5 rows, 13 columns) at the place
    // predicted, clearly brighter than the same box moved off it either way.
    // The scan-converted target stands about 110 levels above its
    // surroundings; an enhancement that keeps it keeps most of that, while
    // one that drowns it in amplified speckle leaves a few tens.
    constexpr double kTargetMargin = 60.0;
    const auto boxMean = [&image](int centreRow, int centreColumn) {
        int sum = 0;
        for (int row = centreRow - 2; row <= centreRow + 2; ++row) {
            for (int column = centreColumn - 6; column <= centreColumn + 6; ++column) {
                sum += image.pixels[static_cast<size_t>(row * image.width + column)];
            }
        }
        return sum / (5.0 * 13.0);
    };
    const int row = static_cast<int>(std::lround(expectedRow));
    const int column = static_cast<int>(std::lround(expectedColumn));
    const double target = boxMean(row, column);
    const struct {
        int rows;
        int columns;
    } kMoves[] = {{-10, 0}, {10, 0}, {0, -15}, {0, 15}};
    for (const auto& move : kMoves) {
        EXPECT_GT(target, boxMean(row + move.rows, column + move.columns) + kTargetMargin)
            << "box moved by " << move.rows << " rows, " << move.columns << " columns";
    }
}

}  // namespace
