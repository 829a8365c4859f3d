#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "LookupTableBuilder.h"
#include "PixelMapper.h"

namespace {

using namespace vrk::scanconv;

// A linear scan whose geometry maps column c to sub-line c and row r to
// 20 r sixteenths of a sample: 17 elements of 160 um over 17 acquired lines
// put sub-lines 10 um apart, the pixels are 10 um wide, and at 38.5 MHz a
// sixteenth of a sample is 1.25 um, a 25 um pixel height 20 of them.
ScanParameters linearScan() {
    return makeScanParameters(/*outputWidth*/ 300, /*outputHeight*/ 60, /*samplesPerLine*/ 64,
                              /*lines*/ 17, /*firstSample*/ 0, /*lastSample*/ 63,
                              /*firstLine*/ 0, /*lastLine*/ 16, /*samplingFrequency*/ 38500000,
                              /*acquiredLines*/ 17, /*steeringAngle*/ 0, /*sectorAngle*/ 0,
                              /*originColumn*/ 128, /*originRow*/ 0, /*pixelWidth*/ 10,
                              /*pixelHeight*/ 25, /*elements*/ 17, /*pitch*/ 160, /*radius*/ 0,
                              /*maxSteerAngle*/ 0, /*apexOffset*/ 0);
}

ScanParameters sectorScan() {
    return makeScanParameters(96, 64, 128, 32, 0, 127, 0, 31, 10000000, 32, 0, 90000, 48, 1, 620,
                              420, 64, 200, 0, 45000, 0);
}

TEST(LookupTableBuilder, SqueezesLineFractionsInto2To13) {
    const int expected[16] = {2, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 13};
    for (int f = 0; f < 16; ++f) EXPECT_EQ(squeezeLineFraction(f), expected[f]) << f;
}

TEST(LookupTableBuilder, ListsWordsFromTheHighestDownWithEndMarks) {
    const ScanParameters p = linearScan();
    std::vector<uint32_t> table;
    ASSERT_TRUE(buildLookupTable(p, table));

    // Walk the table as the kernel does, checking each entry against the
    // word it is reached in.
    int64_t word = p.inputWordCount() - 1;
    int64_t previousPixel = -1;
    std::vector<int> pixelUses(static_cast<size_t>(p.outputWidth) * p.outputHeight, 0);
    for (uint32_t e : table) {
        ASSERT_GE(word, 0);
        if (e == kEmptyWordEntry) {
            --word;
            previousPixel = -1;
            continue;
        }
        const uint32_t pixel = (e >> kPixelShift) & kPixelMask;
        const int column = static_cast<int>(pixel) % p.outputWidth;
        const int row = static_cast<int>(pixel) / p.outputWidth;
        // Column c is sub-line c, row r is 20 r sixteenths of a sample.
        const int64_t byte = int64_t{column / 16} * p.samplesPerLine + (20 * row) / 16;
        EXPECT_EQ(byte >> 2, word);
        EXPECT_EQ(e >> kLaneShift, byte & 3);
        EXPECT_EQ(e & 0xF, (20u * row) & 15);
        EXPECT_EQ((e >> 4) & 0xF, static_cast<uint32_t>(squeezeLineFraction(column & 15)));
        EXPECT_EQ(e & 0x20000000u, 0u);
        // Inside a word, pixels keep the order they were visited in.
        EXPECT_GT(int64_t{pixel}, previousPixel);
        previousPixel = (e & kEndMark) != 0 ? int64_t{-1} : int64_t{pixel};
        ++pixelUses[pixel];
        if (e & kEndMark)
            --word;
    }
    EXPECT_EQ(word, -1);
    EXPECT_NE(table.back() & kEndMark, 0u);

    // Exactly the pixels whose upper-left neighbour is off the first line
    // and off the rectangle's last two lines and samples have an entry.
    for (int row = 0; row < p.outputHeight; ++row) {
        for (int column = 0; column < p.outputWidth; ++column) {
            const int line = column / 16;
            const int sample = (20 * row) / 16;
            const bool kept = line > 0 && line < 15 && sample < 62;
            EXPECT_EQ(pixelUses[static_cast<size_t>(row) * p.outputWidth + column], kept ? 1 : 0)
                << column << "," << row;
        }
    }
}

TEST(LookupTableBuilder, FirstEntriesBelongToTheLastWordOfTheSecondToLastLine) {
    // A taller image reaches the bottom of the frame, and a rectangle one
    // line wider than the frame's last index reaches its second-to-last line.
    ScanParameters p = linearScan();
    p.outputHeight = 70;
    p.frameRect.right = 17;
    std::vector<uint32_t> table;
    ASSERT_TRUE(buildLookupTable(p, table));
    // The last word of line 15 holds samples 60..63; samples 60 (row 48)
    // and 61 (row 49) are kept, row 48 first.
    const uint32_t first = table.front();
    ASSERT_NE(first, kEmptyWordEntry);
    const uint32_t pixel = (first >> kPixelShift) & kPixelMask;
    EXPECT_EQ((20 * (pixel / 300)) / 16, 60u);
    EXPECT_EQ(first >> kLaneShift, 0u);
}

TEST(LookupTableBuilder, EvenElementCountCentresTheArray) {
    // With 16 elements the array's first element sits 7.5 pitches left of
    // the origin; column 0 is placed exactly there.
    ScanParameters p = linearScan();
    p.probe.elements = 16;
    p.probe.pitch = 160;
    p.acquiredLines = 16;  // 10 um between sub-lines
    p.originColumn = 120;
    const PixelMapper mapper(p);
    for (int column : {0, 16, 37}) {
        const PixelPosition at = mapper.map(column, 10);
        ASSERT_TRUE(at.inside);
        EXPECT_EQ(at.line, column / 16) << column;
        EXPECT_EQ(at.lineFraction, column % 16) << column;
    }
}

TEST(LookupTableBuilder, RectangleOffsetsAreSubtracted) {
    ScanParameters p = linearScan();
    p.frameRect = VRK_RECT(2, 8, 16, 63);
    p.pixelHeight = 10;  // 8 sixteenths a row
    const PixelMapper mapper(p);
    const PixelPosition at = mapper.map(50, 20);
    ASSERT_TRUE(at.inside);
    EXPECT_EQ(at.line, 50 / 16 - 2);
    EXPECT_EQ(at.sample, (8 * 20) / 16 - 8);
    EXPECT_EQ(at.sampleFraction, 0);
}

TEST(LookupTableBuilder, OnlyFanGeometriesUseTheSubLineTable) {
    ScanParameters p = linearScan();
    EXPECT_TRUE(PixelMapper(p).subLines().empty());
    p.sectorAngle = 2;
    EXPECT_EQ(PixelMapper(p).subLines().size(), 16u * 16 + 1);
    p.sectorAngle = 0;
    p.probe.radius = -30000;
    EXPECT_EQ(PixelMapper(p).subLines().size(), 16u * 16 + 1);
}

TEST(LookupTableBuilder, SubLineTiltIsHeldToTheMaximumSteeringAngle) {
    ScanParameters p = sectorScan();
    p.sectorAngle = 120000;
    p.probe.maxSteerAngle = 30000;
    const std::vector<SubLine> lines = buildSubLineTable(p);
    // Clamped sub-lines share the slope of the limit: +-30 degrees from
    // vertical, slope -1 / tan(tilt).
    const double limit = -1.0 / std::tan(30000 * (3.141592653589793 / 180000.0));
    EXPECT_DOUBLE_EQ(lines.front().slope, limit);
    EXPECT_DOUBLE_EQ(lines[10].slope, limit);
    EXPECT_DOUBLE_EQ(lines.back().slope, -limit);
    // A vertical ray: no finite tangent reciprocal, the slope is 1e308.
    p.sectorAngle = 2;          // sub-line tilts of a few microradians ...
    p.probe.maxSteerAngle = 0;  // ... all held to 0
    EXPECT_EQ(buildSubLineTable(p)[5].slope, 1e308);
}

struct RefusedCase {
    const char* what;
    std::function<void(ScanParameters&)> change;
};

TEST(LookupTableBuilder, RefusesParametersItCannotServe) {
    const std::vector<RefusedCase> cases = {
        {"no width", [](ScanParameters& p) { p.outputWidth = 0; }},
        {"negative height", [](ScanParameters& p) { p.outputHeight = -4; }},
        {"more pixels than the entry addresses",
         [](ScanParameters& p) {
             p.outputWidth = 1025;
             p.outputHeight = 1024;
         }},
        {"no samples", [](ScanParameters& p) { p.samplesPerLine = 0; }},
        {"one line", [](ScanParameters& p) { p.lines = 1; }},
        {"no input word",
         [](ScanParameters& p) {
             p.lines = 2;
             p.samplesPerLine = 3;
             p.frameRect = VRK_RECT(0, 0, 1, 2);
         }},
        {"no sampling frequency", [](ScanParameters& p) { p.samplingFrequency = 0; }},
        {"negative sampling frequency", [](ScanParameters& p) { p.samplingFrequency = -5; }},
        {"one acquired line", [](ScanParameters& p) { p.acquiredLines = 1; }},
        {"no pitch", [](ScanParameters& p) { p.probe.pitch = 0; }},
        {"one element", [](ScanParameters& p) { p.probe.elements = 1; }},
        {"rectangle wider than the frame", [](ScanParameters& p) { p.frameRect.right = 18; }},
        {"rectangle deeper than the frame", [](ScanParameters& p) { p.frameRect.bottom = 65; }},
        {"20480 sub-lines",
         [](ScanParameters& p) {
             p.sectorAngle = 1000;
             p.acquiredLines = 1281;
         }},
        {"more than 255 pixels on one word",
         [](ScanParameters& p) {
             p.pixelWidth = 1;
             p.pixelHeight = 1;
         }},
        {"a fan span beyond 64 bits",
         [](ScanParameters& p) {
             p.probe.elements = INT32_MIN;
             p.probe.apexOffset = INT32_MAX;
             p.probe.pitch = INT32_MAX;
             p.probe.radius = INT32_MAX;
         }},
        {"more words than the table holds",
         [](ScanParameters& p) {
             p.outputWidth = 1;
             p.outputHeight = 1;
             p.lines = 2;
             p.samplesPerLine = 480024;
             p.frameRect = VRK_RECT(0, 0, 1, 63);
         }},
    };
    for (const RefusedCase& c : cases) {
        ScanParameters p = linearScan();
        c.change(p);
        std::vector<uint32_t> table{1, 2, 3};
        EXPECT_FALSE(buildLookupTable(p, table)) << c.what;
        EXPECT_TRUE(table.empty()) << c.what;
    }
}

// 3 lines of 3 samples: the upper-left neighbours of the second line's
// samples 0 and 1 are bytes 3 and 4, but only word 0 (bytes 0-3) is whole
// before the last line. Row 0 of the image maps to sample 0, row 1 to
// sample 1, every column to line 1.
TEST(LookupTableBuilder, NeighboursInAPartialWordAreLeftOut) {
    const ScanParameters p =
        makeScanParameters(4, 4, /*samplesPerLine*/ 3, /*lines*/ 3, 0, 3, 0, 3, 38500000, 3, 0, 0,
                           0, 0, 10, 25, /*elements*/ 3, /*pitch*/ 32, 0, 0, 0);
    ASSERT_EQ(p.inputWordCount(), 1);
    std::vector<uint32_t> table;
    ASSERT_TRUE(buildLookupTable(p, table));
    ASSERT_EQ(table.size(), 4u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ((table[i] >> kPixelShift) & kPixelMask, i) << i;  // row 0 only
        EXPECT_EQ(table[i] >> kLaneShift, 3u) << i;
        EXPECT_EQ((table[i] & kEndMark) != 0, i == 3) << i;
    }
}

TEST(LookupTableBuilder, AcceptsTheLimitsThemselves) {
    ScanParameters p = linearScan();
    p.outputWidth = 1024;
    p.outputHeight = 1024;
    std::vector<uint32_t> table;
    EXPECT_TRUE(buildLookupTable(p, table));

    p = linearScan();
    p.acquiredLines = 1281;  // 20481 sub-lines need no table on a linear scan
    EXPECT_TRUE(buildLookupTable(p, table));

    p = linearScan();
    p.frameRect = VRK_RECT(3, 5, 20, 69);  // as many lines and samples as the frame holds
    EXPECT_TRUE(buildLookupTable(p, table));

    p = sectorScan();
    p.acquiredLines = 1280;
    EXPECT_TRUE(buildLookupTable(p, table));
}

}  // namespace
