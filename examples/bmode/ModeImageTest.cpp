// Every imaging mode's example on the simulated board: the B image it
// writes shows the phantom's point targets where the linear probe's
// geometry puts them, and a further data block holds what the board sends
// for its lines (the M, Doppler or colour pattern, or the phantom as RF
// samples). The mode number comes from the environment (BMODE_MODE).
#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_test/PrivateDirectory.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GrayImageFiles.h"

namespace {

using vrk::board::FrameGenerator;
using vrk::board::FramePlan;

// The example's geometry: the linear probe (128 elements 300 microns apart)
// on connector 0, 128 lines of 1024 samples at 20 MHz (two 25 ns ticks a
// sample), converted at 100 microns a pixel with the array's centre in the
// middle column.
constexpr int kLines = 128;
constexpr int kElements = 128;
constexpr double kPitch = 300.0;
constexpr double kPixel = 100.0;
constexpr int kSamples = 1024;
constexpr int kTicksPerSample = 2;

// What a mode's further block holds: its number and the kind of its lines.
struct FurtherBlock {
    int block;
    FramePlan::Kind kind;
};

const std::map<int, FurtherBlock> kFurtherBlocks = {
    {1, {1, FramePlan::Kind::M}},       {2, {1, FramePlan::Kind::Colour}},
    {3, {1, FramePlan::Kind::Doppler}}, {4, {2, FramePlan::Kind::Colour}},
    {9, {1, FramePlan::Kind::Colour}},  {12, {1, FramePlan::Kind::Rf}},
    {13, {1, FramePlan::Kind::Colour}}, {16, {2, FramePlan::Kind::Colour}},
    {17, {1, FramePlan::Kind::Colour}}, {18, {1, FramePlan::Kind::Rf}},
};

int modeUnderTest() {
    const char* mode = std::getenv("BMODE_MODE");
    return mode != nullptr ? std::atoi(mode) : 0;
}

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    return pclose(pipe) == 0 ? output : "exit status not 0:\n" + output;
}

// The image line of a target across the image (1/1024 of its lines).
double lineOf(const FrameGenerator::Reflector& reflector) {
    return reflector.across * kLines / 1024.0 - 0.5;
}

// The example runs once for both tests: its report, its image and the
// files of its further blocks.
class ModeImageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<vrk::test::PrivateDirectory>("bmode-mode");
        stem = (*folder / ("bmode-mode-" + std::to_string(mode))).string();
        image = stem + ".png";
        output = run(std::string("'") + BMODE_PROGRAM + "' '" + BMODE_SETTINGS_DIR + "' 0 '" +
                     image + "' " + std::to_string(mode));
    }

    static std::string blockFile(int block) {
        return stem + "-block" + std::to_string(block) + ".raw";
    }

    static inline const int mode = modeUnderTest();
    // The program's files, in a folder of this test's alone.
    static inline std::unique_ptr<vrk::test::PrivateDirectory> folder;
    static inline std::string stem;
    static inline std::string image;
    static inline std::string output;
};

TEST_F(ModeImageTest, BImageShowsEveryPointTargetInPlace) {
    ASSERT_NE(output.find("scan-converted"), std::string::npos) << output;
    // The frame reported last is the frame converted.
    const size_t range = output.find("(frames ");
    const size_t converted = output.find("frame ", output.find("\n", range));
    ASSERT_NE(range, std::string::npos);
    unsigned first = 0;
    unsigned last = 0;
    unsigned number = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + range, "(frames %u to %u)", &first, &last), 2);
    ASSERT_EQ(std::sscanf(output.c_str() + converted, "frame %u scan-converted", &number), 1);
    EXPECT_EQ(number, last);

    vrk::example::GrayImage picture;
    std::string error;
    ASSERT_TRUE(vrk::example::readGrayImage(image, picture, error)) << error;
    ASSERT_EQ(picture.width, 512);
    const auto boxMean = [&picture](int centreRow, int centreColumn) {
        int sum = 0;
        for (int row = centreRow - 2; row <= centreRow + 2; ++row) {
            for (int column = centreColumn - 3; column <= centreColumn + 3; ++column) {
                sum += picture.pixels[static_cast<size_t>(row * picture.width + column)];
            }
        }
        return sum / (5.0 * 7.0);
    };
    // A target stands well over 100 levels above the speckle around it.
    constexpr double kTargetMargin = 60.0;
    for (const FrameGenerator::Reflector& reflector : FrameGenerator::reflectors()) {
        SCOPED_TRACE(std::to_string(reflector.across) + "/1024 across, " +
                     std::to_string(reflector.depthMicrons) + " microns deep");
        const double x = -(kElements - 1) / 2.0 * kPitch +
                         lineOf(reflector) * kPitch * (kElements - 1) / (kLines - 1.0);
        const int row = static_cast<int>(std::lround(reflector.depthMicrons / kPixel));
        const int column = static_cast<int>(std::lround(picture.width / 2 + x / kPixel));
        ASSERT_LT(row + 12, picture.height);
        const double target = boxMean(row, column);
        for (const auto& [rows, columns] : {std::pair{-10, 0}, {10, 0}, {0, -15}, {0, 15}}) {
            EXPECT_GT(target, boxMean(row + rows, column + columns) + kTargetMargin)
                << "box moved by " << rows << " rows, " << columns << " columns";
        }
    }
}

// The array's 38.1 mm cover 375 of the 512 columns, its centre in the middle
// column: 69 columns stay black on the left and 68 on the right.
TEST_F(ModeImageTest, TheFieldFillsTheMiddleColumns) {
    vrk::example::GrayImage picture;
    std::string error;
    ASSERT_TRUE(vrk::example::readGrayImage(image, picture, error)) << error;
    ASSERT_EQ(picture.width, 512);
    std::vector<bool> lit(static_cast<size_t>(picture.width), false);
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            lit[static_cast<size_t>(column)] =
                lit[static_cast<size_t>(column)] ||
                picture.pixels[static_cast<size_t>(row * picture.width + column)] != 0;
        }
    }
    for (int column = 0; column < picture.width; ++column) {
        EXPECT_EQ(lit[static_cast<size_t>(column)], column >= 69 && column < 512 - 68) << column;
    }
}

TEST_F(ModeImageTest, FurtherBlockHoldsWhatTheBoardSent) {
    const auto expected = kFurtherBlocks.find(mode);
    if (expected == kFurtherBlocks.end()) {
        EXPECT_EQ(output.find("block "), std::string::npos) << output;
        return;
    }
    const FurtherBlock further = expected->second;
    const std::string path = blockFile(further.block);
    ASSERT_NE(output.find(path), std::string::npos) << output;
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    if (further.kind != FramePlan::Kind::Rf) {
        const unsigned char pattern = FrameGenerator::patternOf(further.kind);
        size_t matching = 0;
        for (unsigned char byte : bytes) {
            matching += byte == pattern ? 1 : 0;
        }
        EXPECT_EQ(matching, bytes.size());
        return;
    }
    // RF lines: 16-bit samples over the image's depth; each target lies at
    // its depth on its own line, brighter than half a millimetre off it.
    ASSERT_EQ(bytes.size() % kLines, 0u);
    const size_t lineBytes = bytes.size() / kLines;
    const size_t samples = lineBytes / 2;
    const double ticksPerSample = static_cast<double>(kSamples) * kTicksPerSample / samples;
    const auto sampleAt = [&](int line, double microns) {
        const size_t s = static_cast<size_t>(microns / 19.25 / ticksPerSample);
        return bytes[static_cast<size_t>(line) * lineBytes + 2 * s];
    };
    for (const FrameGenerator::Reflector& reflector : FrameGenerator::reflectors()) {
        SCOPED_TRACE(reflector.depthMicrons);
        const int line = static_cast<int>(std::lround(lineOf(reflector)));
        EXPECT_GE(sampleAt(line, reflector.depthMicrons), 215);
        EXPECT_LT(sampleAt(line, reflector.depthMicrons + 600), 215);
    }
}

}  // namespace
