#include <gtest/gtest.h>
#include <vrk_seq/RaylineParameterSet.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWideBits = 1032;
constexpr int kNarrowBits = 576;

// A table shaped as the sequencer sets it up for a board generation.
struct Table {
    explicit Table(int moduleVersion) : set(moduleVersion) {
        const int part1 = moduleVersion == 3 ? 976 : 520;
        set.setPartOffsets(0, 24, 24 + part1);
        set.create(part1 + 56);
    }
    RaylineParameterSet set;
};

// Reads `width` bits at an absolute bit of a record back out of the word
// form: record byte b lies in the low 8 bits of word W - 1 - b.
uint64_t readBits(const RaylineParameterSet& set, int line, int bit, int width) {
    const int w = set.getWordsPerRecord();
    const int* words = set.getBuffer() + static_cast<size_t>(line) * w;
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        const int b = bit + i;
        value = (value << 1) | ((static_cast<uint32_t>(words[w - 1 - b / 8]) >> (b % 8)) & 1u);
    }
    return value;
}

int setBitsInRecord(const RaylineParameterSet& set, int line) {
    int total = 0;
    for (int i = 0; i < set.getWordsPerRecord(); ++i) {
        total += static_cast<int>(
            std::bitset<32>(
                static_cast<uint32_t>(set.getBuffer()[line * set.getWordsPerRecord() + i]))
                .count());
    }
    return total;
}

TEST(RaylineParameterSet, RecordBytesLieReversedOnePerWord) {
    Table t(2);
    ASSERT_EQ(t.set.getWordsPerRecord(), 72);
    EXPECT_EQ(t.set.getCapacity(), kNarrowBits * 1024);
    EXPECT_EQ(t.set.getLineCount(), 0);

    // The named line duration stores the value minus 4: 996 = 0x3E4.
    EXPECT_TRUE(t.set.setRaylineParameter(1, 0, lineDuration, 1000));
    const int* record = t.set.getBuffer() + 72;
    EXPECT_EQ(record[71], 0xE4);
    EXPECT_EQ(record[70], 0x03);
    EXPECT_EQ(readBits(t.set, 1, 0, 16), 996u);
    EXPECT_EQ(t.set.getLineCount(), 2);
    for (int i = 0; i < 72 * 3; ++i) {
        if (i != 72 + 71 && i != 72 + 70) {
            EXPECT_EQ(t.set.getBuffer()[i], 0) << i;
        }
    }

    // A write across bytes keeps the neighbouring bits.
    EXPECT_TRUE(t.set.setRaylineParameter(1, 0, lineControl, 0xFF));
    EXPECT_TRUE(t.set.setRaylineParameter(1, 0, 5, 0, 6));
    EXPECT_EQ(readBits(t.set, 1, 0, 24), 0xFF0000u | (996u & 0x1Fu) | (996u & 0xF800u));
}

TEST(RaylineParameterSet, NamedFieldsFollowTheGeneration) {
    Table narrow(2);
    EXPECT_TRUE(narrow.set.setRaylineParameter(0, 1, shootEndTime, 300));
    EXPECT_EQ(readBits(narrow.set, 0, 24 + 379, 11), 300u);
    EXPECT_EQ(setBitsInRecord(narrow.set, 0), 4);

    Table wide(3);
    EXPECT_TRUE(wide.set.setRaylineParameter(0, 1, shootEndTime, 300));
    EXPECT_EQ(readBits(wide.set, 0, 24 + 446, 16), 300u);
    EXPECT_TRUE(wide.set.setRaylineParameter(0, 2, nextShootAddress, 0x2ABCD));
    EXPECT_EQ(readBits(wide.set, 0, 24 + 976, 18), 0x2ABCDu);
    EXPECT_TRUE(wide.set.setRaylineParameter(0, 1, frameNumberWrap, 16000));
    EXPECT_EQ(readBits(wide.set, 0, 24 + 960, 14), 16000u);

    // Fields the narrow record lacks write nothing and succeed.
    Table empty(1);
    for (raylineParam field : {fixed20, fixed44, cwLineExtra, frameNumberWrap, fixed62, mlaMaskA}) {
        EXPECT_TRUE(empty.set.setRaylineParameter(0, 1, field, 1)) << field;
    }
    EXPECT_TRUE(empty.set.setRaylineParameter(0, 1, static_cast<raylineParam>(65), 7));
    EXPECT_EQ(setBitsInRecord(empty.set, 0), 0);
}

// Part of a named field: part 0 holds the line control and duration, part 2
// the next shoot's timing and address, part 1 everything else.
int partOf(int field) {
    if (field == lineControl || field == lineDuration) {
        return 0;
    }
    return field == tempoBeforeShoot || field == nextShootAddress ? 2 : 1;
}

// Every named field filled with ones (-1 is stored truncated to the field's
// width): no two fields of one format share a bit, except that the wide
// record's MLA masks reach into the next-shoot address, which the sequencers
// write after them.
TEST(RaylineParameterSet, NamedFieldsDoNotOverlap) {
    for (int version : {2, 3}) {
        Table all(version);
        int widths = 0;
        for (int field = 0; field <= mlaMaskB; ++field) {
            if (field == nextShootAddress) {
                continue;
            }
            const int value = field == lineDuration ? 3 : -1;
            Table one(version);
            EXPECT_TRUE(one.set.setRaylineParameter(0, partOf(field),
                                                    static_cast<raylineParam>(field), value));
            widths += setBitsInRecord(one.set, 0);
            all.set.setRaylineParameter(0, partOf(field), static_cast<raylineParam>(field), value);
        }
        EXPECT_EQ(setBitsInRecord(all.set, 0), widths) << version;
        EXPECT_EQ(widths, version == 3 ? 488 : 452) << version;
    }

    Table wide(3);
    wide.set.setRaylineParameter(0, 1, mlaMaskA, 15);
    wide.set.setRaylineParameter(0, 1, mlaMaskB, 0);
    wide.set.setRaylineParameter(0, 2, nextShootAddress, 0x1234);
    EXPECT_EQ(readBits(wide.set, 0, 24 + 976, 18), 0x1234u);
    EXPECT_EQ(readBits(wide.set, 0, 24 + 975, 1), 1u);
}

TEST(RaylineParameterSet, ValuesThatDoNotFitAreRefused) {
    Table t(3);
    EXPECT_FALSE(t.set.setRaylineParameter(0, 1, focusRows, 600));
    EXPECT_EQ(setBitsInRecord(t.set, 0), 0);
    EXPECT_TRUE(t.set.setRaylineParameter(0, 1, focusRows, 511));

    EXPECT_TRUE(t.set.setRaylineParameter(0, 1, outputMin, -2048));
    EXPECT_EQ(readBits(t.set, 0, 24 + 546, 16), 0xF800u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 562, 16), 0u);

    // A 32-bit field takes every value, also those with the top bits clear.
    EXPECT_TRUE(t.set.setRaylineParameter(1, 1, 462, 0x0FFFFFFF, 32));
    EXPECT_EQ(readBits(t.set, 1, 24 + 462, 32), 0x0FFFFFFFu);
    EXPECT_EQ(readBits(t.set, 1, 24 + 494, 8), 0u);
    EXPECT_TRUE(t.set.setRaylineParameter(1, 1, 462, 0x7FFFFFFF, 32));
    EXPECT_EQ(readBits(t.set, 1, 24 + 462, 32), 0x7FFFFFFFu);

    // Outside the record, the parts or the table: refused, nothing written.
    EXPECT_FALSE(t.set.setRaylineParameter(2, 2, 20, 1, 16));
    EXPECT_FALSE(t.set.setRaylineParameter(2, 3, 0, 1, 8));
    EXPECT_FALSE(t.set.setRaylineParameter(2, 1, -30, 1, 8));
    EXPECT_FALSE(t.set.setRaylineParameter(-1, 1, 0, 1, 8));
    EXPECT_EQ(setBitsInRecord(t.set, 2), 0);

    RaylineParameterSet none(3);
    EXPECT_FALSE(none.setRaylineParameter(0, 1, 0, 1, 8));
    EXPECT_EQ(none.getBuffer(), nullptr);
}

// A refused named field leaves 0 where the board expects a value: the table
// remembers it until it is created or cleared again. Raw writes (the MUX
// selections) are the caller's to check.
TEST(RaylineParameterSet, ARefusedNamedFieldIsRemembered) {
    Table t(3);
    EXPECT_TRUE(t.set.allValuesWritten());
    EXPECT_TRUE(t.set.setRaylineParameter(0, 1, focusRows, 511));
    EXPECT_FALSE(t.set.setRaylineParameter(0, 1, 106, 600, 9));
    EXPECT_TRUE(t.set.allValuesWritten());
    EXPECT_FALSE(t.set.setRaylineParameter(3, 1, rxStartDelay, 300));
    EXPECT_TRUE(t.set.setRaylineParameter(4, 1, rxStartDelay, 255));
    EXPECT_FALSE(t.set.allValuesWritten());
    t.set.clearTable();
    EXPECT_TRUE(t.set.allValuesWritten());
    EXPECT_FALSE(t.set.setRaylineParameter(0, 0, lineDuration, 65540));
    EXPECT_FALSE(t.set.allValuesWritten());
    t.set.create(1032);
    EXPECT_TRUE(t.set.allValuesWritten());
}

TEST(RaylineParameterSet, TableGrowsWithHeadroomAndZeroedRecords) {
    Table t(3);
    const int w = t.set.getWordsPerRecord();
    ASSERT_EQ(w, 129);
    ASSERT_EQ(t.set.getCapacity(), 8192 * w);
    EXPECT_TRUE(t.set.setRaylineParameter(8181, 0, lineControl, 3));
    EXPECT_EQ(t.set.getCapacity(), 8192 * w);
    EXPECT_TRUE(t.set.setRaylineParameter(8182, 0, lineControl, 4));
    EXPECT_EQ(t.set.getCapacity(), (8182 + 256) * w);
    EXPECT_EQ(t.set.getLineCount(), 8183);
    EXPECT_EQ(readBits(t.set, 8181, 16, 8), 3u);
    EXPECT_EQ(readBits(t.set, 8182, 16, 8), 4u);
    for (int line = 8183; line < 8182 + 256; ++line) {
        ASSERT_EQ(setBitsInRecord(t.set, line), 0) << line;
    }

    // clearTable keeps the line count; create starts over.
    t.set.clearTable();
    EXPECT_EQ(t.set.getLineCount(), 8183);
    EXPECT_EQ(setBitsInRecord(t.set, 8182), 0);
    t.set.release();
    EXPECT_EQ(t.set.getBuffer(), nullptr);
    t.set.create(kWideBits);
    EXPECT_EQ(t.set.getLineCount(), 0);
    EXPECT_EQ(t.set.getCapacity(), 8192 * w);
}

TEST(RaylineParameterSet, Mux32SelectionOnTheNarrowRecord) {
    Table t(2);
    const int channels[3] = {5, 30, 12};
    const int selections[3] = {3, 1, 2};
    t.set.setRaylineSelMux(0, channels, selections, 0x12345678, 299, 390, 3);
    // Group 1 (t = 2) holds channels 4k + 1: channel 5 is bit 1.
    EXPECT_EQ(readBits(t.set, 0, 24 + 315, 8), 0x02u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 323, 8), 0x02u);
    // Group 2 (t = 1) holds channels 4k + 2: channel 30 is bit 7 of the low byte.
    EXPECT_EQ(readBits(t.set, 0, 24 + 331, 8), 0x80u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 339, 8), 0x00u);
    // Group 0 (t = 0) holds channels 4k + 3, group 3 channels 4k: channel 12 is
    // bit 3 of group 3's high byte.
    EXPECT_EQ(readBits(t.set, 0, 24 + 347, 8), 0x00u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 355, 8), 0x08u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 299, 16), 0u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 390, 32), 0x12345678u);
    EXPECT_EQ(setBitsInRecord(t.set, 0), 4 + 13);

    // On the wide record the 32-channel area overlaps named fields: refused.
    Table wide(3);
    wide.set.setRaylineParameter(0, 1, fixed43, 2);
    wide.set.setRaylineSelMux(0, channels, selections, -1, 299, 390, 3);
    EXPECT_EQ(setBitsInRecord(wide.set, 0), 1);
    EXPECT_EQ(readBits(wide.set, 0, 24 + 298, 4), 2u);
}

// A focus entry's MUX lists: channel i with selection 0 unless given.
struct MuxLists {
    explicit MuxLists(int count) : channels(count), selections(count, 0) {
        for (int i = 0; i < count; ++i) {
            channels[i] = i;
        }
    }
    std::vector<int> channels;
    std::vector<int> selections;
};

TEST(RaylineParameterSet, Mux64SelectionOnTheWideRecord) {
    Table t(3);
    MuxLists mux(64);
    mux.selections[0] = 1;
    mux.selections[33] = 2;
    mux.selections[63] = 3;
    mux.channels[5] = 70;  // names no channel: ignored
    mux.selections[5] = 3;
    t.set.setRaylineSelMux64(0, mux.channels.data(), mux.selections.data(), -1, 0x0000FFFF, 302,
                             462, 64);
    EXPECT_EQ(readBits(t.set, 0, 24 + 302, 2), 1u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 302 + 4 * 1 + 2, 2), 2u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 302 + 4 * 31 + 2, 2), 3u);
    EXPECT_EQ(readBits(t.set, 0, 24 + 462, 32), 0xFFFFFFFFu);
    EXPECT_EQ(readBits(t.set, 0, 24 + 494, 32), 0x0000FFFFu);
    EXPECT_EQ(setBitsInRecord(t.set, 0), 1 + 1 + 2 + 32 + 16);

    Table cw(3);
    MuxLists cwMux(32);
    cwMux.selections[2] = 3;
    cw.set.setRaylineSelCwMux64(0, cwMux.channels.data(), cwMux.selections.data(), 302, 32);
    EXPECT_EQ(readBits(cw.set, 0, 24 + 310, 4), 0xFu);
    EXPECT_EQ(setBitsInRecord(cw.set, 0), 4);

    // The 64-channel areas would overwrite named fields of the narrow record.
    Table narrow(2);
    narrow.set.setRaylineSelMux64(0, mux.channels.data(), mux.selections.data(), -1, -1, 302, 462,
                                  64);
    narrow.set.setRaylineSelCwMux64(0, cwMux.channels.data(), cwMux.selections.data(), 302, 32);
    EXPECT_EQ(setBitsInRecord(narrow.set, 0), 0);
}

}  // namespace
