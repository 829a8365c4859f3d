/*
 * Checks FilterCompoundTable, which gathers entries of four 8-bit curves, packs each point into
 * one word with curve c in bits 8*(c-1) upward, and lays the entries end to end when
 * buildDataTableToLoad runs. getFilterSize gives an entry's point count minus one,
 * getFilterBaseAddr its first word, and getSize twice the filled words, the second half left 0.
 * The tests decode curves and compare them with flat and ramp sequences built by the helpers,
 * covering crossfade zones, fixed mixes, holding values at 0 and 255, the 4096-point cap per entry
 * and deleteAll.
 */
#include <gtest/gtest.h>
#include <vrk_seq/FilterCompoundTable.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Curve c (1 to 4) of an entry, decoded from the built table's words.
std::vector<int> curveOf(FilterCompoundTable& table, int entry, int curve) {
    std::vector<int> values;
    const int* words = table.getData() + table.getFilterBaseAddr(entry);
    // The loop runs up to getFilterSize inclusive, since that value is the index of the entry's
    // last point.
    for (int k = 0; k <= table.getFilterSize(entry); ++k) {
        values.push_back(
            static_cast<int>((static_cast<uint32_t>(words[k]) >> (8 * (curve - 1))) & 255u));
    }
    return values;
}

std::vector<int> flat(int value, int n) {
    return std::vector<int>(static_cast<size_t>(n), value);
}

std::vector<int> ramp(int from, int to, int n) {
    std::vector<int> values;
    for (int i = 0; i < n; ++i) {
        // Integer steps over n points with both ends included, truncating toward zero: ramp(64, 0,
        // 20) starts 64, 61, 58; n must be at least 2 or the division fails.
        values.push_back(from + (to - from) * i / (n - 1));
    }
    return values;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(FilterCompoundTable, ConstantEntryAndTheUnfilledHalf) {
    FilterCompoundTable table;
    EXPECT_EQ(table.getData(), nullptr);
    // One constant entry holds three points (size 2), so three words are filled and getSize
    // reports 6.
    table.addConstant(64, 64, 64, 0);
    table.buildDataTableToLoad();
    EXPECT_EQ(table.getFilterBaseAddr(0), 0);
    EXPECT_EQ(table.getFilterSize(0), 2);
    EXPECT_EQ(table.getSize(), 6);
    const int* words = table.getData();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(words[k], 0x00404040);
    }
    for (int k = 3; k < 6; ++k) {
        EXPECT_EQ(words[k], 0) << k;
    }
    // An entry never added reads as base address 0 and a negative index as size 0.
    EXPECT_EQ(table.getFilterBaseAddr(5), 0);
    EXPECT_EQ(table.getFilterSize(-1), 0);
}

TEST(FilterCompoundTable, ZonesWithCrossfades) {
    FilterCompoundTable table;
    table.addConstant(64, 64, 64, 0);
    // Zones of 50, 100 and 200 points give 350 points (size 349) after the constant entry's 3
    // words; the checks below place the first 20-point crossfade on points 40 to 59 and the second
    // on points 150 to 169.
    table.addTripleFilterCurve(0, 64, 50, 100, 200, 20, false, 1, 2, 3, 4, 5, 6, 50, 10, 7, 100, 8,
                               9);
    table.buildDataTableToLoad();
    EXPECT_EQ(table.getFilterBaseAddr(1), 3);
    EXPECT_EQ(table.getFilterSize(1), 349);
    EXPECT_EQ(table.getSize(), 2 * (3 + 350));

    EXPECT_EQ(curveOf(table, 1, 1), joined({flat(64, 40), ramp(64, 0, 20), flat(0, 290)}));
    EXPECT_EQ(curveOf(table, 1, 2),
              joined({flat(0, 40), ramp(0, 64, 20), flat(64, 90), ramp(64, 0, 20), flat(0, 180)}));
    EXPECT_EQ(curveOf(table, 1, 3), joined({flat(0, 150), ramp(0, 64, 20), flat(64, 180)}));
    // The fourth value ramps from 50 % of its level over 10 points.
    EXPECT_EQ(curveOf(table, 1, 4), joined({ramp(50, 100, 10), flat(100, 340)}));
    // Point 41 is the second crossfade step: 64 + (0 - 64) * 1 / 19 truncates to 64 - 3 = 61.
    EXPECT_EQ(curveOf(table, 1, 1)[41], 61);

    // A crossfade longer than the zones leaves each zone its minimum of 3.
    FilterCompoundTable wide;
    // With crossfades of 200 each zone shrinks to 3 points and both crossfades stay whole: 3 + 200
    // + 3 + 200 + 3 = 409 points, size 408.
    wide.addTripleFilterCurve(0, 64, 50, 100, 200, 200, false, 0, 0, 0, 0, 0, 0, 100, 2, 0, 9, 0,
                              0);
    wide.buildDataTableToLoad();
    EXPECT_EQ(wide.getFilterSize(0), 3 + 200 + 3 + 200 + 3 - 1);
}

TEST(FilterCompoundTable, FixedMixAndComplementLinear) {
    FilterCompoundTable table;
    // A fixed mix holds each of the first three curves at a percentage of the span 10 to 74 for
    // all 30 points: 100 % gives 74, 50 % gives 10 + 64 * 50 / 100 = 42 and 25 % gives 26; the
    // fourth curve ramps from 0 to 80 over 4 points.
    table.addTripleFilterCurve(10, 74, 30, 0, 0, 0, true, 50, 25, 0, 0, 100, 0, 0, 4, 0, 80, 0, 0);
    // A complement entry of length 1 has two points: curve 1 rises from 0 to 64 while curve 2
    // falls from 64 to 0, curve 3 stays 0 and curve 4 holds the third argument, 7.
    table.addComplementLinear(0, 64, 7, 1);
    table.addConstant(1, 2, 3, -1);
    table.buildDataTableToLoad();
    EXPECT_EQ(curveOf(table, 0, 1), flat(74, 30));
    EXPECT_EQ(curveOf(table, 0, 2), flat(42, 30));
    EXPECT_EQ(curveOf(table, 0, 3), flat(26, 30));
    EXPECT_EQ(curveOf(table, 0, 4), joined({ramp(0, 80, 4), flat(80, 26)}));

    EXPECT_EQ(table.getFilterSize(1), 1);
    EXPECT_EQ(curveOf(table, 1, 1), (std::vector<int>{0, 64}));
    EXPECT_EQ(curveOf(table, 1, 2), (std::vector<int>{64, 0}));
    EXPECT_EQ(curveOf(table, 1, 3), (std::vector<int>{0, 0}));
    EXPECT_EQ(curveOf(table, 1, 4), (std::vector<int>{7, 7}));
    // A negative fourth value holds at the byte's lower end.
    EXPECT_EQ(static_cast<uint32_t>(table.getData()[table.getFilterBaseAddr(2)]), 0x00030201u);
}

TEST(FilterCompoundTable, WeightsAndAmplificationHoldAtTheBytesEnds) {
    FilterCompoundTable table;
    // Amplifications of 255, 256 and 300 all come out as 255 in curve 4, held at the byte's top
    // instead of wrapping.
    for (int amplification : {255, 256, 300}) {
        table.addConstant(64, 64, 64, amplification);
    }
    // Fixed mixes from 0 to 64: 400 % and 500 % of the span are past the byte.
    for (int level : {100, 400, 500}) {
        // Entries 3, 4 and 5 use levels 100, 400 and 500: 100 % gives 64, while 64 * 400 / 100 =
        // 256 and 320 both read back as 255.
        table.addTripleFilterCurve(0, 64, 3, 0, 0, 0, true, level, level, 0, 0, level, 0, 100, 0, 0,
                                   100, 0, 0);
    }
    table.buildDataTableToLoad();
    for (int entry = 0; entry < 3; ++entry) {
        EXPECT_EQ(curveOf(table, entry, 4), flat(255, 3)) << entry;
    }
    for (int curve = 1; curve <= 3; ++curve) {
        EXPECT_EQ(curveOf(table, 3, curve), flat(64, 3)) << curve;
        EXPECT_EQ(curveOf(table, 4, curve), flat(255, 3)) << curve;
        EXPECT_EQ(curveOf(table, 5, curve), flat(255, 3)) << curve;
    }
}

// A line's size field holds 12 bits: it reaches 4096 points of an entry.
TEST(FilterCompoundTable, AnEntryHoldsNoMorePointsThanALineReaches) {
    FilterCompoundTable table;
    // Zones of 3 points around crossfades of 5000: 10009 points in all.
    table.addTripleFilterCurve(0, 64, 10, 10, 10, 5000, false, 0, 0, 0, 0, 0, 0, 100, 0, 0, 9, 0,
                               0);
    // A 6000-point complement entry is cut to 4096 too, starting at the word right after the first
    // entry's 4096.
    table.addComplementLinear(0, 64, 7, 6000);
    table.buildDataTableToLoad();
    // Both entries keep 4096 points, size 4095, and the built table is twice their 8192 words.
    EXPECT_EQ(table.getFilterSize(0), 4095);
    EXPECT_EQ(table.getFilterBaseAddr(1), 4096);
    EXPECT_EQ(table.getFilterSize(1), 4095);
    EXPECT_EQ(table.getSize(), 2 * 2 * 4096);

    // The points kept are those of the whole entry: the crossfade's slope is its own.
    const std::vector<int> fade = ramp(64, 0, 5000);
    // The kept crossfade steps as the full 5000-point ramp would instead of being squeezed to fit,
    // so it matches that ramp's first 4093 points after the 3 flat ones.
    EXPECT_EQ(curveOf(table, 0, 1), joined({flat(64, 3), {fade.begin(), fade.begin() + 4093}}));
    EXPECT_EQ(curveOf(table, 0, 4), flat(9, 4096));
    const std::vector<int> rise = ramp(0, 64, 6000);
    EXPECT_EQ(curveOf(table, 1, 1), std::vector<int>(rise.begin(), rise.begin() + 4096));
}

// Lengths no line could reach are not built point by point.
TEST(FilterCompoundTable, ExtremeLengthsStopAtALinesReach) {
    // INT_MIN and INT_MAX go in as zone, crossfade and complement lengths; every entry must still
    // end at size 4095 or less.
    for (int length : {INT_MIN, INT_MAX}) {
        FilterCompoundTable table;
        table.addTripleFilterCurve(0, 64, 10, 10, 10, length, false, 0, 0, 0, 0, 0, 0, 50, length,
                                   0, 9, 0, 0);
        table.addTripleFilterCurve(0, 64, 10, 0, 0, 0, true, 0, 0, 0, 0, 0, 0, 50, length, 0, 9, 0,
                                   0);
        table.addComplementLinear(0, 64, 7, length);
        table.buildDataTableToLoad();
        for (int entry = 0; entry < 3; ++entry) {
            EXPECT_LE(table.getFilterSize(entry), 4095) << length << " entry " << entry;
        }
    }
}

TEST(FilterCompoundTable, DeleteAllKeepsTheLastAddresses) {
    FilterCompoundTable table;
    table.addConstant(64, 64, 64, 0);
    table.addConstant(64, 64, 64, 3);
    table.buildDataTableToLoad();
    // deleteAll frees the built words but leaves the last build's addresses readable: entry 1
    // still reports base 3 and size 2, until a rebuild with no entries resets its base to 0.
    table.deleteAll();
    EXPECT_EQ(table.getData(), nullptr);
    EXPECT_EQ(table.getSize(), 0);
    EXPECT_EQ(table.getFilterBaseAddr(1), 3);
    EXPECT_EQ(table.getFilterSize(1), 2);
    table.buildDataTableToLoad();
    EXPECT_EQ(table.getFilterBaseAddr(1), 0);
}

}  // namespace
