// The acquisition example on the simulated board: it writes the last
// frame's lines and their scan-converted image into the folder it is given,
// and the phantom's first point target lies where the linear probe's
// geometry puts it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "GrayImageFiles.h"

namespace {

TEST(AcquireTest, TheLastFrameIsWrittenAsLinesAndAsAnImageWithThePointTargetInPlace) {
    char folder[] = "/tmp/acquire-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string command = std::string("VRK_SIMULATED_BOARD=3 '") + ACQUIRE_PROGRAM + "' '" +
                                ACQUIRE_SETTINGS + "' 20 '" + folder + "' > /dev/null";
    const int status = std::system(command.c_str());
    vrk::example::GrayImage lines;
    vrk::example::GrayImage image;
    std::string linesError;
    std::string imageError;
    const bool linesRead =
        vrk::example::readGrayImage(std::string(folder) + "/acquire-lines.pgm", lines, linesError);
    const bool imageRead =
        vrk::example::readGrayImage(std::string(folder) + "/acquire-image.png", image, imageError);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(linesRead) << linesError;
    ASSERT_TRUE(imageRead) << imageError;

    // 128 lines of 2080 bytes: 1040 samples of two bytes.
    EXPECT_EQ(lines.width, 128);
    EXPECT_EQ(lines.height, 1040);
    // The linear probe's 38.1 mm over 512 columns: 75 microns a pixel
    // across and down.
    ASSERT_EQ(image.width, 512);
    constexpr double kPixel = 75.0;
    constexpr double kSamplingFrequency = 20000000.0;
    // The phantom's first target: the middle line, a fifth of the depth.
    const double depth = 1040 * (200.0 / 1024.0) * 1.54e9 / (2.0 * kSamplingFrequency);
    const int row = static_cast<int>(std::lround(depth / kPixel));
    const int column = image.width / 2;
    ASSERT_LT(row + 20, image.height);

    const auto boxMean = [&image](int centreRow, int centreColumn) {
        int sum = 0;
        for (int r = centreRow - 2; r <= centreRow + 2; ++r) {
            for (int c = centreColumn - 4; c <= centreColumn + 4; ++c) {
                sum += image.pixels[static_cast<size_t>(r * image.width + c)];
            }
        }
        return sum / (5.0 * 9.0);
    };
    const double target = boxMean(row, column);
    const struct {
        int rows;
        int columns;
    } kMoves[] = {{-12, 0}, {12, 0}, {0, -15}, {0, 15}};
    for (const auto& move : kMoves) {
        EXPECT_GT(target, boxMean(row + move.rows, column + move.columns) + 40.0)
            << "box moved by " << move.rows << " rows, " << move.columns << " columns";
    }
}

}  // namespace
