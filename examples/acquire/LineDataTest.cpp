// The line data of a frame: samples as wide as the line's data kind says,
// little-endian; the raw PGM keeps them exact.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LineData.h"

namespace {

using vrk::example::LineData;

TEST(LineDataTest, SampleWidthFollowsTheDataKind) {
    const struct {
        ravoDataFormat format;
        int bytes;
    } kCases[] = {
        {ravoBData, 2}, {ravoMData, 1}, {ravoDopplerData, 2}, {ravoColorData, 4}, {ravoRFData, 2}};
    for (const auto& c : kCases) {
        EXPECT_EQ(vrk::example::sampleBytes(c.format), c.bytes) << "data kind " << c.format;
    }
}

TEST(LineDataTest, TwoByteSamplesAreReadLittleEndianLineAfterLine) {
    // Two lines of three samples; each line padded to 8 bytes.
    const std::vector<unsigned char> lines = {0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0xAA, 0xAA,
                                              0x00, 0x01, 0x02, 0x00, 0x10, 0x00, 0xBB, 0xBB};
    const LineData data = vrk::example::readLineData(lines.data(), 2, 8, 2);
    EXPECT_EQ(data.lines, 2);
    EXPECT_EQ(data.samplesPerLine, 4);
    EXPECT_EQ(data.samples, (std::vector<uint32_t>{0x0001, 0x1234, 0xFFFF, 0xAAAA, 0x0100, 0x0002,
                                                   0x0010, 0xBBBB}));
    EXPECT_EQ(data.largest, 0xFFFFu);
    const std::vector<unsigned char> bytes = vrk::example::eightBitLines(data);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[0], 0);
}

TEST(LineDataTest, TheRawImageKeepsSamplesExactWithTheLargestAsWhite) {
    const std::vector<unsigned char> lines = {0x2C, 0x01, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00};
    const LineData data = vrk::example::readLineData(lines.data(), 2, 4, 2);
    char folder[] = "/tmp/line-data-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/lines.pgm";
    ASSERT_TRUE(vrk::example::writeLinePgm(path, data));
    std::ifstream file(path, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    // One column per line, depth down; 300 is white, two bytes a sample,
    // the high byte first.
    EXPECT_EQ(contents, std::string("P5\n2 2\n300\n\x01\x2C\x00\x00\x00\x05\x00\x03", 19));
}

}  // namespace
