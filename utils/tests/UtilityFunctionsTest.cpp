/*
 * Tests the free functions in vrk_utils: point comparison, variable-name lists, image flips,
 * conversion between sample counts and microns of depth, rectangle scaling, mapping a line and
 * sample to pixel coordinates, and reading lines from a text file. Files are created through
 * TempFile so that parallel runs do not collide. The pixel test reads its cases from a CSV path
 * relative to the working directory, so it must run from the directory that contains tests/data.
 */
#include <gtest/gtest.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "TempFile.h"

namespace {

TEST(ValueTypes, PointsCompareFieldByField) {
    // Points that differ in either coordinate must compare unequal, and each coordinate is checked
    // on its own.
    EXPECT_TRUE(VRK_POINT(1, 2) == VRK_POINT(1, 2));
    EXPECT_FALSE(VRK_POINT(1, 2) != VRK_POINT(1, 2));
    EXPECT_TRUE(VRK_POINT(1, 2) != VRK_POINT(1, 3));
    EXPECT_TRUE(VRK_POINT(0, 2) != VRK_POINT(1, 2));
}

TEST(VarAssignment, AppendsNameIdAndTypeAndCutsLongNames) {
    std::vector<varAssignments> list;
    vrk_utils::AddVarAssignment(list, "Depth", 17, 0);
    const std::string longName(150, 'x');
    // A 150-character name is cut to its first 99 characters.
    vrk_utils::AddVarAssignment(list, longName.c_str(), 18, 6);

    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "Depth");
    EXPECT_EQ(list[0].id, 17);
    EXPECT_EQ(list[0].type, 0);
    EXPECT_EQ(std::string(list[1].name), std::string(99, 'x'));
    EXPECT_EQ(list[1].id, 18);
    EXPECT_EQ(list[1].type, 6);
}

TEST(ImageFlips, InvertKeepsMiddleRowAndMirrorKeepsMiddleColumn) {
    // 5 columns x 3 rows, pixel value = 10 x row + column.
    std::vector<unsigned int> wide(15);
    std::vector<unsigned char> narrow(15);
    for (int i = 0; i < 15; ++i) {
        wide[i] = static_cast<unsigned>(10 * (i / 5) + i % 5);
        narrow[i] = static_cast<unsigned char>(wide[i]);
    }
    // InvertImage reverses the order of the rows; with 3 rows the middle row stays where it is.
    vrk_utils::InvertImage(wide.data(), 5, 3);
    EXPECT_EQ(wide,
              (std::vector<unsigned int>{20, 21, 22, 23, 24, 10, 11, 12, 13, 14, 0, 1, 2, 3, 4}));
    // MirrorImage reverses each row, so applying it after the invert turns the image by 180
    // degrees.
    vrk_utils::MirrorImage(wide.data(), 5, 3);
    EXPECT_EQ(wide,
              (std::vector<unsigned int>{24, 23, 22, 21, 20, 14, 13, 12, 11, 10, 4, 3, 2, 1, 0}));

    // The B variants handle one byte per pixel; mirroring then inverting reaches the same values
    // as the wide pair did in the other order.
    vrk_utils::MirrorImageB(narrow.data(), 5, 3);
    EXPECT_EQ(narrow,
              (std::vector<unsigned char>{4, 3, 2, 1, 0, 14, 13, 12, 11, 10, 24, 23, 22, 21, 20}));
    vrk_utils::InvertImageB(narrow.data(), 5, 3);
    EXPECT_EQ(narrow,
              (std::vector<unsigned char>{24, 23, 22, 21, 20, 14, 13, 12, 11, 10, 4, 3, 2, 1, 0}));

    // An even height swaps every row.
    std::vector<unsigned char> twoRows{1, 2, 3, 4};
    vrk_utils::InvertImageB(twoRows.data(), 2, 2);
    EXPECT_EQ(twoRows, (std::vector<unsigned char>{3, 4, 1, 2}));
    // A null buffer must be accepted without a crash.
    vrk_utils::InvertImageB(nullptr, 2, 2);
}

TEST(SampleSize, OneAndTwoArgumentForms) {
    // The values fit speed over twice the frequency: 1540 / 80,000,000 m = 19.25 um, and with
    // 1480, 1480 / 80,000,000 m = 18.5 um.
    EXPECT_DOUBLE_EQ(vrk_utils::GetSampleSize(40000000), 19.25);
    EXPECT_EQ(vrk_utils::GetSampleSize(0), 0.0);
    // The one-argument form must equal an explicit 1540 at two different frequencies.
    EXPECT_EQ(vrk_utils::GetSampleSize(40000000, 1540), vrk_utils::GetSampleSize(40000000));
    EXPECT_EQ(vrk_utils::GetSampleSize(20000000, 1540), vrk_utils::GetSampleSize(20000000));
    EXPECT_DOUBLE_EQ(vrk_utils::GetSampleSize(40000000, 1480), 18.5);
    EXPECT_EQ(vrk_utils::GetSampleSize(0, 1540), 0.0);
}

TEST(SampleSize, ConversionsTruncateAndGuardAZeroFrequency) {
    EXPECT_EQ(vrk_utils::MicronsToUSSamples(1925, 40000000), 100);
    // 1944 / 19.25 is about 100.99, yet the result is 100, so the conversion truncates; -1944
    // gives -100, toward zero.
    EXPECT_EQ(vrk_utils::MicronsToUSSamples(1944, 40000000), 100);
    EXPECT_EQ(vrk_utils::MicronsToUSSamples(-1944, 40000000), -100);
    EXPECT_EQ(vrk_utils::USSamplesToMicrons(100, 40000000), 1925);
    // 3 x 19.25 = 57.75, truncated to 57.
    EXPECT_EQ(vrk_utils::USSamplesToMicrons(3, 40000000), 57);
    // A zero frequency returns 0 in both directions instead of dividing by zero.
    EXPECT_EQ(vrk_utils::MicronsToUSSamples(1925, 0), 0);
    EXPECT_EQ(vrk_utils::USSamplesToMicrons(100, 0), 0);
    // A product beyond the int range sticks to the bound instead of wrapping.
    EXPECT_EQ(vrk_utils::USSamplesToMicrons(std::numeric_limits<int>::max(), 1),
              std::numeric_limits<int>::max());
}

TEST(Rectangles, ConvertRectScalesHorizontalBounds) {
    struct Case {
        VRK_RECT in;
        int num, den;
        VRK_RECT expected;
    };
    // Only left and right are scaled by num/den; top and bottom pass through unchanged. In the
    // first case left 10 becomes 5 and right 99 becomes 49, then 50, because 49 is below num - 1 =
    // 319. In the last case 2100000000 x 4 is beyond the int range, yet the result must be exactly
    // 1050000000.
    const Case cases[] = {
        {{10, 5, 99, 50}, 320, 640, {5, 5, 50, 50}},  // right 49 is below 319: raised by 1
        {{10, 5, 99, 50}, 640, 640, {10, 5, 99, 50}},
        {{0, 0, 639, 479}, 320, 640, {0, 0, 319, 479}},  // right reaches num - 1: kept
        {{10, 5, 99, 50}, 3, 0, {10, 5, 99, 50}},        // no denominator: copied
        {{2000000000, 0, 2100000000, 0}, 4, 8, {1000000000, 0, 1050000000, 0}},
    };
    for (const Case& c : cases) {
        VRK_RECT out;
        vrk_utils::ConvertRect(c.in, c.num, c.den, out);
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
    // The width counts both edges: 19 - 10 + 1 = 10.
    EXPECT_EQ(vrk_utils::RectWidth(VRK_RECT(10, 0, 19, 0)), 10);
}

QelProbe probeOf(int type, int elements, int pitch, int radius, int apex, int maxSteer) {
    // Value-initialized, so every field not set here is zero.
    QelProbe probe{};
    probe.type = type;
    probe.elements = elements;
    probe.pitch = pitch;
    probe.radius = radius;
    probe.apexOffset = apex;
    probe.maxSteerAngle = maxSteer;
    return probe;
}

// Expected positions come from tools/utils_pixel_coordinates.py, which builds
// the geometry on its own from the probe face.
TEST(PixelCoordinates, MatchReferenceGeometry) {
    // The path is relative to the working directory.
    std::ifstream data("tests/data/pixel_coordinates.csv");
    ASSERT_TRUE(data.good());
    std::string text;
    int cases = 0;
    while (std::getline(data, text)) {
        std::istringstream row(text);
        int type, elements, pitch, radius, apex, maxSteer, line, sample, scaleX, scaleY, originX,
            originY, frequency, steer, sector, expectedX, expectedY;
        row >> type >> elements >> pitch >> radius >> apex >> maxSteer >> line >> sample >>
            scaleX >> scaleY >> originX >> originY >> frequency >> steer >> sector >> expectedX >>
            expectedY;
        // Each row must parse into all 17 integers, or the test stops at that row.
        ASSERT_FALSE(row.fail()) << text;
        QelProbe probe = probeOf(type, elements, pitch, radius, apex, maxSteer);
        // Starting at -1 shows whether the call wrote the outputs at all.
        int px = -1;
        int py = -1;
        vrk_utils::GetPixelCoordinates(line, sample, px, py, scaleX, scaleY, originX, originY,
                                       frequency, steer, sector, &probe);
        EXPECT_EQ(px, expectedX) << text;
        EXPECT_EQ(py, expectedY) << text;
        ++cases;
    }
    // Keeps an empty or truncated CSV from passing with no checks run.
    EXPECT_GT(cases, 10);
}

TEST(PixelCoordinates, OtherProbeTypesAndMissingProbe) {
    QelProbe linear = probeOf(PROBE_LINEAR, 128, 300, 0, 0, 45000);
    int px = 7;
    int py = 8;
    // With a linear probe both outputs are set to 0.
    vrk_utils::GetPixelCoordinates(3, 100, px, py, 100, 100, 10, 10, 40000000, 0, 0, &linear);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);

    px = 7;
    py = 8;
    // A null probe leaves both outputs as they were.
    vrk_utils::GetPixelCoordinates(3, 100, px, py, 100, 100, 10, 10, 40000000, 0, 0, nullptr);
    EXPECT_EQ(px, 7);
    EXPECT_EQ(py, 8);

    // A zero scale or a one-element array gives infinities: they must not
    // reach an integer conversion unguarded.
    QelProbe single = probeOf(PROBE_CURVED, 1, 300, 40000, 0, 45000);
    // Only that the call returns is checked; px and py have no expected values here.
    vrk_utils::GetPixelCoordinates(0, 100, px, py, 0, 0, 10, 10, 40000000, 0, 0, &single);
}

struct OpenedFile {
    // Binary mode hands carriage returns to the reader as they are, without translation.
    explicit OpenedFile(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~OpenedFile() {
        if (file)
            std::fclose(file);
    }
    FILE* file;
};

TEST(ReadLine, LinesLengthLimitsAndLineEnds) {
    // Covers a line that fits the limit of 5, one that does not, CRLF, a lone CR before CRLF, an
    // empty line and a last line with no line feed.
    TempFile text("lines.txt", "abcd\nabcde\nx\r\ny\r\r\n\nlast");
    OpenedFile in(text.path());
    ASSERT_NE(in.file, nullptr);
    char dst[16];
    std::memset(dst, '#', sizeof dst);

    ASSERT_TRUE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "abcd");
    std::strcpy(dst, "keep");
    // "abcde" needs 6 bytes with its terminator, more than 5. The call fails without touching dst,
    // yet it consumes the line, since the next read returns "x".
    EXPECT_FALSE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));  // too long, consumed
    EXPECT_STREQ(dst, "keep");
    ASSERT_TRUE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "x");  // carriage return before the line feed dropped
    ASSERT_TRUE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "y\r");  // only the one right before the line feed
    ASSERT_TRUE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "");
    ASSERT_TRUE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "last");  // no line feed at the end of the file
    std::strcpy(dst, "keep");
    EXPECT_FALSE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "keep");
}

TEST(ReadLine, CarriageReturnDoesNotCountAgainstTheLength) {
    TempFile text("crlf.txt", "abcd\r\nabcde\r\n");
    OpenedFile in(text.path());
    ASSERT_NE(in.file, nullptr);
    char dst[8];
    ASSERT_TRUE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    EXPECT_STREQ(dst, "abcd");
    // With CRLF, "abcd" fits in 5 because the carriage return is dropped, while "abcde" still
    // fails.
    EXPECT_FALSE(vrk_utils::readLineOfTextFromFile(in.file, dst, 5));
    // A null file is refused.
    EXPECT_FALSE(vrk_utils::readLineOfTextFromFile(nullptr, dst, 5));
}

TEST(RemoveChars, DropsEveryOccurrenceInPlace) {
    char text[] = "a,b,,c,";
    // Repeated and trailing commas are all removed, and the remaining characters shift left within
    // the same array.
    EXPECT_TRUE(vrk_utils::removeChars(text, ','));
    EXPECT_STREQ(text, "abc");
    char untouched[] = "abc";
    // Having nothing to remove still counts as success; only a null string returns false.
    EXPECT_TRUE(vrk_utils::removeChars(untouched, 'x'));
    EXPECT_STREQ(untouched, "abc");
    EXPECT_FALSE(vrk_utils::removeChars(nullptr, ','));
}

}  // namespace
