/*
 * Checks EnvelopeTable's byte tables of 16384 entries: the linear ramp, a constant fill, copies
 * that keep their own bytes, power-law tables against a reference file of value runs, their
 * clamped edges, and the length rule of createFromData. The entry helper reads each byte as
 * unsigned, so values above 127 compare as 128 to 255.
 */
#include <gtest/gtest.h>
#include <vrk_seq/EnvelopeTable.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// getData yields plain chars, whose sign depends on the platform; going through unsigned char
// makes 0x80 read as 128 and the top byte as 255 instead of negative numbers.
int entry(const EnvelopeTable& table, int i) {
    return static_cast<unsigned char>(table.getData()[i]);
}

TEST(EnvelopeTable, LinearAndConstant) {
    EnvelopeTable table;
    EXPECT_EQ(table.getSize(), 0);
    EXPECT_EQ(table.getData(), nullptr);
    // The linear table is entry / 64: entries 0 to 63 give 0, 64 gives 1, 8191 gives 127 and 16383
    // gives 255.
    table.createLinear();
    ASSERT_EQ(table.getSize(), 16384);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(entry(table, i), 0);
    }
    EXPECT_EQ(entry(table, 64), 1);
    EXPECT_EQ(entry(table, 8191), 127);
    EXPECT_EQ(entry(table, 16383), 255);

    // The copy must still read 255 at entry 16383 after the original is refilled with 0x80, so its
    // bytes are its own.
    EnvelopeTable copy(table);
    table.createConstant(static_cast<char>(0x80));
    EXPECT_EQ(entry(table, 0), 0x80);
    EXPECT_EQ(entry(table, 16383), 0x80);
    EXPECT_EQ(entry(copy, 16383), 255);
    table.clearTable();
    EXPECT_EQ(table.getSize(), 0);
}

// Independent reference: NumPy power law (tools/seq_envelope_log.py).
TEST(EnvelopeTable, PowerLawMatchesReference) {
    std::ifstream in(std::filesystem::path(VRK_SEQ_CORE_TEST_DATA) / "envelope_log.txt");
    ASSERT_TRUE(in.is_open());
    EnvelopeTable table;
    std::string line;
    int cases = 0;
    int covered = 0;
    // A line starting with "case" gives the four createLog arguments and rebuilds the table; any
    // other line is a run: a byte value and the first and last entry holding it, both inclusive.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (line.rfind("case", 0) == 0) {
            std::string word;
            int s, p, g, f;
            fields >> word >> s >> p >> g >> f;
            table.createLog(s, p, g, f);
            ASSERT_EQ(table.getSize(), 16384);
            ++cases;
            continue;
        }
        int value, first, last;
        fields >> value >> first >> last;
        for (int i = first; i <= last; ++i) {
            ASSERT_EQ(entry(table, i), value) << "case " << cases << " entry " << i;
            ++covered;
        }
    }
    // Four cases whose runs cover each of the 16384 entries once add up to 65536 checked entries;
    // a gap or overlap in the file changes that count.
    EXPECT_EQ(cases, 4);
    EXPECT_EQ(covered, 4 * 16384);
}

TEST(EnvelopeTable, PowerLawEdges) {
    EnvelopeTable table;
    // Entries before the first argument, 1000, stay 0; the rise starts at the fourth argument's
    // value, 10, and reaches 255 at entry 8192, so entry 4596 sits halfway through the rise.
    table.createLog(1000, 50, 4, 10);
    EXPECT_EQ(entry(table, 999), 0);
    EXPECT_EQ(entry(table, 1000), 10);
    EXPECT_EQ(entry(table, 8191), 254);
    EXPECT_EQ(entry(table, 8192), 255);
    // Slow at the start, steep near the end (x^1.25).
    EXPECT_LT(entry(table, 4596) - 10, (255 - 10) / 2);

    // With the rise starting at 9000, past entry 8192, the whole jump from 0 to 255 falls between
    // entries 9000 and 9001.
    table.createLog(9000, 50, 12, 0);
    EXPECT_EQ(entry(table, 8999), 0);
    EXPECT_EQ(entry(table, 9000), 0);
    EXPECT_EQ(entry(table, 9001), 255);

    // Gamma codes that make the exponent infinite or negative still give
    // bytes: 0 or 255 across the rise.
    for (int code : {-12, -20}) {
        table.createLog(100, 50, code, 0);
        EXPECT_EQ(entry(table, 99), 0) << code;
        EXPECT_EQ(entry(table, 8192), 255) << code;
    }
}

// The board's compression memory holds exactly 16384 entries: a table of
// any other length is refused and the one before it stays.
TEST(EnvelopeTable, FromDataTakesExactlyTheBoardsEntries) {
    EnvelopeTable table;
    table.createLinear();
    // Every byte is 9, unlike the linear table's 1 at entry 64, so that entry shows whether a call
    // replaced the table.
    std::vector<char> bytes(2 * EnvelopeTable::kEntries, 9);
    for (int size : {3, 0, EnvelopeTable::kEntries - 1, EnvelopeTable::kEntries + 1,
                     2 * EnvelopeTable::kEntries}) {
        EXPECT_FALSE(table.createFromData(bytes.data(), size)) << size;
        ASSERT_EQ(table.getSize(), EnvelopeTable::kEntries) << size;
        EXPECT_EQ(entry(table, 64), 1) << size;
    }
    // A null pointer is refused even with the exact length.
    EXPECT_FALSE(table.createFromData(nullptr, EnvelopeTable::kEntries));
    bytes[1] = static_cast<char>(200);
    EXPECT_TRUE(table.createFromData(bytes.data(), EnvelopeTable::kEntries));
    ASSERT_EQ(table.getSize(), EnvelopeTable::kEntries);
    EXPECT_EQ(entry(table, 1), 200);
    EXPECT_EQ(entry(table, 64), 9);
}

}  // namespace
