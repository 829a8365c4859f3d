/*
 * Checks FocusTable, which turns focusInfo records into Focus entries of the kinds used here
 * (MUX-only, no focus, focused, continuous wave), places their rows at table addresses and packs
 * them into load tables of 16 channels each. Each Focus holds per-channel element, MUX channel and
 * MUX selection arrays plus delay and weight bit rows of Focus::kWordsPerRow words, one bit per
 * channel; delay rows 0 to 9 and weight rows 8 and 9 carry the start delays. Entries can be
 * written to and read back from files as fixed-size records. Focused results are compared with
 * values from focus_reference.txt, and entries the board cannot hold must come back null.
 */
#include <gtest/gtest.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/TimeDelays.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReferenceValues.h"

// Reaches the second weighting, which no builder uses.
class FocusTestPeer {
  public:
    // The weight array spans two half apertures and starts at -1, so any slot the weighting leaves
    // unwritten still shows -1.
    static std::vector<int> secondWeighting(int halfAperture, int aperture) {
        const QelProbe probe{};
        Focus focus(&probe, 0, 0);
        std::vector<int> weights(2 * static_cast<size_t>(halfAperture), -1);
        focus.calcApertureWeights2(weights.data(), halfAperture, aperture);
        return weights;
    }
};

namespace {

// A 128-element linear probe; pitch, pin offset and MUX bank count are the only fields the tests
// vary.
QelProbe linearProbe(int pitch = 300, int pinOffset = 0, int muxBanks = 0) {
    QelProbe probe{};
    probe.id = 1;
    probe.type = PROBE_LINEAR;
    probe.elements = 128;
    probe.pitch = pitch;
    probe.pinOffset = pinOffset;
    probe.muxBankCount = muxBanks;
    return probe;
}

// Starts from initInfo's defaults, then sets the centre element in tenths of an element (640 is
// element 64) and a focus distance of 20000; tests override further fields afterwards.
focusInfo receive(FocusTable& table, int centreElementTenths) {
    focusInfo info;
    table.initInfo(&info);
    info.centerElement = centreElementTenths;
    info.focusDistance = 20000;
    return info;
}

uint32_t rowWord(const int* bits, int row, int word) {
    return static_cast<uint32_t>(bits[row * Focus::kWordsPerRow + word]);
}

// A channel's bit in a row: channel 40 lies in word 1 at bit 8.
bool bitOf(const int* bits, int row, int channel) {
    return (rowWord(bits, row, channel / 32) >> (channel % 32)) & 1u;
}

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;
// The tmpfile stream is closed by fclose when the handle is destroyed; the handle is null if no
// file could be made, which the tests check.
FileHandle scratchFile() {
    return FileHandle(std::tmpfile(), &std::fclose);
}

TEST(FocusTable, MuxOnlyEntriesPlaceElementsOnChannelsModuloTheChannelCount) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    // Centre 700 is element 70; with 64 channels the aperture runs from 70 - 31 = 39 to 70 + 32 =
    // 102, each element on channel element mod 64 (102 gives 38) and selection element / 32 (102
    // gives 3).
    focusInfo info = receive(table, 700);
    const Focus* focus = table.add(nullptr, &info, FOCUS_MUX_ONLY);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->getElementId()[0], 39);
    EXPECT_EQ(focus->getMuxId()[0], 39);
    EXPECT_EQ(focus->getMuxSelection()[0], 1);  // 39 / 32 without MUX banks
    EXPECT_EQ(focus->getElementId()[63], 102);
    EXPECT_EQ(focus->getMuxId()[63], 38);
    EXPECT_EQ(focus->getMuxSelection()[63], 3);
    EXPECT_EQ(focus->getFocusSize(), 0);

    // Below the array start: element -21 is carried on channel 43.
    focusInfo low = receive(table, 100);
    // Centre element 10 starts at 10 - 31 = -21, whose channel is the non-negative remainder -21 +
    // 64 = 43.
    focus = table.add(nullptr, &low, FOCUS_MUX_ONLY);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->getElementId()[0], -21);
    EXPECT_EQ(focus->getMuxId()[0], 43);
    EXPECT_EQ(focus->getMuxSelection()[0], 1);

    // A half-aperture shift pulls the two halves apart by half the channels.
    focusInfo shifted = receive(table, 700);
    // With the shift the lower half runs 7 to 38 and the upper half starts at 103, leaving the 64
    // elements 39 to 102 around element 70 out.
    shifted.halfApertureShift = 1;
    focus = table.add(nullptr, &shifted, FOCUS_MUX_ONLY);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->getElementId()[0], 70 - 63);
    EXPECT_EQ(focus->getElementId()[31], 70 - 32);
    EXPECT_EQ(focus->getElementId()[32], 70 + 33);

    // MUX banks select by element / channels, wrapping over the banks.
    QelProbe banked = linearProbe(300, 0, 2);
    // 32 channels over two banks: centre 100 gives elements 85 to 116, and the selection is
    // (element / 32) mod 2.
    FocusTable bankedTable(&banked, 32, 0);
    focusInfo far = receive(bankedTable, 1000);
    focus = bankedTable.add(nullptr, &far, FOCUS_MUX_ONLY);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->getElementId()[0], 85);
    EXPECT_EQ(focus->getMuxSelection()[0], 0);   // (85 / 32) mod 2
    EXPECT_EQ(focus->getMuxSelection()[31], 1);  // (116 / 32) mod 2
}

TEST(FocusTable, NoFocusEntryOpensEveryChannelAtOnce) {
    for (int channels : {32, 64}) {
        QelProbe probe = linearProbe();
        FocusTable table(&probe, channels, 0);
        // The no-focus entry has 138 rows, ten start rows plus 128, for both 32 and 64 channels;
        // words at or past channels / 32 stay 0.
        focusInfo info = receive(table, 640);
        const Focus* focus = table.add(nullptr, &info, FOCUS_NO_FOCUS);
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->getFocusSize(), 138);
        EXPECT_EQ(focus->getLoadFifoValue(), 450);
        EXPECT_EQ(focus->getTimeTillCenterAperture(), 5);
        for (int row = 0; row < Focus::kRows; ++row) {
            for (int w = 0; w < 4; ++w) {
                const bool open = w < channels / 32;
                // Rows 10 to 137 open every channel in both delay and weight bits; the delay bits
                // also set row 8.
                const uint32_t rows = open && row >= 10 && row < 138 ? 0xFFFFFFFFu : 0u;
                EXPECT_EQ(rowWord(focus->getWeightData(), row, w), rows) << row << " " << w;
                const uint32_t delay = open && row == 8 ? 0xFFFFFFFFu : rows;
                EXPECT_EQ(rowWord(focus->getDelayData(), row, w), delay) << row << " " << w;
            }
        }
    }
}

TEST(FocusTable, FocusedEntryStopsAtTheFocusDistance) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    DynamicReceptionFunction curve;
    curve.CreateLinear(4, 4, 10);
    focusInfo info = receive(table, 640);
    info.apertureCurve = &curve;
    // 19.25 microns per sample at 1540 m/s: 100 microns are passed at the
    // sixth one-sample step (step 5).
    info.focusDistance = 100;
    const Focus* focus = table.add(nullptr, &info, FOCUS_FOCUSED);
    ASSERT_NE(focus, nullptr);
    // Steps 0 to 5 take rows 10 to 15 after the ten start rows, so the entry has 16 rows.
    EXPECT_EQ(focus->getFocusSize(), 5 + 11);

    // Half aperture 4 (targets 8, 7, 6, 4 outward): every channel switches
    // on at row 10; the centre pair ramps 4, 6, 7, 8 over rows 10 to 13.
    const int centreChannel = focus->getMuxId()[31];  // element 64
    const int edgeChannel = focus->getMuxId()[28];    // element 61, target 4
    for (int row = 10; row < 16; ++row) {
        EXPECT_EQ(bitOf(focus->getWeightData(), row, centreChannel), row <= 13) << row;
        EXPECT_EQ(bitOf(focus->getWeightData(), row, edgeChannel), row == 10) << row;
    }
    // Channels outside the aperture never open.
    EXPECT_FALSE(bitOf(focus->getWeightData(), 10, focus->getMuxId()[0]));
}

TEST(FocusTable, EmptyOrMissingApertureCurveGivesADefinedEntry) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    DynamicReceptionFunction empty;  // curve depth below one curve point
    focusInfo info = receive(table, 640);
    info.apertureCurve = &empty;
    info.focusDistance = 1000;
    const Focus* focus = table.add(nullptr, &info, FOCUS_FOCUSED);
    ASSERT_NE(focus, nullptr);
    // No channel opens: all start delays are the earliest, 8.
    EXPECT_EQ(focus->getLoadFifoValue(), 2);
    EXPECT_EQ(focus->getTimeTillCenterAperture(), 2);
    for (int row = 10; row < focus->getFocusSize(); ++row) {
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(rowWord(focus->getWeightData(), row, w), 0u);
        }
    }

    // Without a curve the record's aperture holds at every depth.
    focusInfo fixed = receive(table, 640);
    fixed.aperture = 4;
    fixed.focusDistance = 100;
    // Aperture 4 without a curve still holds at row 13, where the centre channel's weight bit
    // stays set.
    focus = table.add(nullptr, &fixed, FOCUS_FOCUSED);
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(bitOf(focus->getWeightData(), 13, focus->getMuxId()[31]));
}

// The cases of tools/seq_focus_reference.py.
struct ReferenceCase {
    const char* name;
    QelProbe probe;
    int channels;
    // Centre element in tenths, as in receive.
    int centre;
    int distance;
    int angle;
    int speed;
    // curveFrom, curveTo and curvePoints are passed to CreateLinear to build the aperture curve.
    int curveFrom, curveTo, curvePoints;
};

// Reads named value lists from focus_reference.txt with the shared test reader; each focused case
// and each weighting has its own name.
std::map<std::string, std::vector<int64_t>> focusReference() {
    return vrk::seq::test::readNamedValues<int64_t>("focus_reference.txt");
}

TEST(FocusTable, FocusedEntriesMatchTheReference) {
    const ReferenceCase cases[] = {
        {"straight", linearProbe(300, 0, 0), 64, 640, 20000, 0, 1540, 1, 20, 200},
        {"steered", linearProbe(200, 2, 3), 32, 305, 15000, 10000, 1480, 2, 12, 150},
    };
    const auto reference = focusReference();
    for (const ReferenceCase& c : cases) {
        const auto it = reference.find(c.name);
        ASSERT_NE(it, reference.end()) << c.name;
        const std::vector<int64_t>& want = it->second;

        QelProbe probe = c.probe;
        FocusTable table(&probe, c.channels, 0);
        DynamicReceptionFunction curve;
        curve.CreateLinear(c.curveFrom, c.curveTo, c.curvePoints);
        focusInfo info;
        table.initInfo(&info);
        info.centerElement = c.centre;
        info.focusDistance = c.distance;
        info.angle = c.angle;
        info.soundSpeed = c.speed;
        info.apertureCurve = &curve;
        const Focus* focus = table.add(nullptr, &info, FOCUS_FOCUSED);
        ASSERT_NE(focus, nullptr);

        // The reference list runs: focus size, FIFO load value, time till the centre aperture,
        // then the MUX channel, MUX selection and element arrays per channel, then the delay rows
        // and the weight rows at four words each.
        size_t at = 0;
        EXPECT_EQ(focus->getFocusSize(), want[at++]) << c.name;
        EXPECT_EQ(focus->getLoadFifoValue(), want[at++]) << c.name;
        EXPECT_EQ(focus->getTimeTillCenterAperture(), want[at++]) << c.name;
        for (const int* array :
             {focus->getMuxId(), focus->getMuxSelection(), focus->getElementId()}) {
            for (int i = 0; i < c.channels; ++i) {
                EXPECT_EQ(array[i], want[at++]) << c.name << " channel " << i;
            }
        }
        const int rows = focus->getFocusSize();
        // Checking the length against the rows built before reading the bit words makes a
        // row-count mismatch fail here instead of indexing past the vector.
        ASSERT_EQ(want.size(), at + 2 * 4 * static_cast<size_t>(rows)) << c.name;
        for (const int* bits : {focus->getDelayData(), focus->getWeightData()}) {
            for (int w = 0; w < rows * 4; ++w) {
                // Bit words compare as unsigned, so a word with bit 31 set matches the reference's
                // positive 64-bit value.
                EXPECT_EQ(static_cast<uint32_t>(bits[w]), want[at++])
                    << c.name << " row " << w / 4 << " word " << w % 4;
            }
        }
    }
}

TEST(FocusTable, SecondWeightingIsAQuantisedBlackmanWindow) {
    const auto reference = focusReference();
    for (const auto& [n, a] :
         std::vector<std::pair<int, int>>{{8, 5}, {16, 16}, {12, 40}, {1, 1}}) {
        // Names join the half aperture and the aperture, e.g. blackman_8_5; the last check shows a
        // half aperture of 65 leaves all 130 slots at -1.
        const std::string name = "blackman_" + std::to_string(n) + "_" + std::to_string(a);
        const auto it = reference.find(name);
        ASSERT_NE(it, reference.end()) << name;
        const std::vector<int> weights = FocusTestPeer::secondWeighting(n, a);
        EXPECT_EQ(std::vector<int64_t>(weights.begin(), weights.end()), it->second) << name;
    }
    // Half apertures above 64 are left alone.
    EXPECT_EQ(FocusTestPeer::secondWeighting(65, 8), std::vector<int>(130, -1));
}

TEST(FocusTable, DeepFocusIsCappedAtTheStoredRows) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 32, 0);
    DynamicReceptionFunction curve;
    curve.CreateLinear(2, 2, 10);
    focusInfo info = receive(table, 640);
    info.apertureCurve = &curve;
    info.focusDistance = 2000000;  // two metres: stepping runs to row 521
    const Focus* focus = table.add(nullptr, &info, FOCUS_FOCUSED);
    ASSERT_NE(focus, nullptr);
    // Stepping would reach row 521, but the entry keeps Focus::kRows rows, and a table built from
    // this one entry has exactly that many.
    EXPECT_EQ(focus->getFocusSize(), Focus::kRows);
    table.buildDataTableToLoad(1);
    EXPECT_EQ(table.getSize(), Focus::kRows);
}

TEST(FocusTable, ContinuousWaveEntryWritesItsDelaysOut) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    focusInfo info = receive(table, 645);
    info.aperture = 16;
    info.focusDistance = 30000;
    info.angle = 5000;
    // The 32 slots (two halves of aperture 16) start at -12345 so each one the CW entry writes is
    // visible.
    std::vector<int32_t> delays(32, -12345);
    info.customDelays = delays.data();
    const Focus* focus = table.add(nullptr, &info, FOCUS_CW);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->getFocusSize(), 0);
    EXPECT_EQ(focus->getLoadFifoValue(), 0);
    EXPECT_EQ(focus->getTimeTillCenterAperture(), 0);

    // TimeDelays with the same probe and arguments gives the raw delays; the entry shifts them up
    // by the most negative one, if any, so the smallest written delay is 0, while delays that are
    // all 0 or more are written unchanged.
    TimeDelays reference(&probe);
    reference.create(645, 30000, 5000, 16, 4, 1, nullptr, 0);
    const int* path = reference.getDelays();
    const int smallest = *std::min_element(path, path + 32);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(delays[k], path[k] - std::min(0, smallest)) << k;
    }
    EXPECT_EQ(*std::min_element(delays.begin(), delays.end()), std::max(0, smallest));
    // A CW entry has no depth rows, so every delay word stays 0.
    for (int w = 0; w < Focus::kRows * 4; ++w) {
        ASSERT_EQ(focus->getDelayData()[w], 0);
    }
}

TEST(FocusTable, RecordsRoundTripAndBadRecordsAreRefused) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    DynamicReceptionFunction curve;
    curve.CreateLinear(1, 16, 100);
    focusInfo info = receive(table, 640);
    info.apertureCurve = &curve;
    info.focusDistance = 10000;
    const Focus* written = table.add(nullptr, &info, FOCUS_FOCUSED);
    ASSERT_NE(written, nullptr);

    FileHandle file = scratchFile();
    ASSERT_NE(file, nullptr);
    // writeData returns the bytes written, one whole record, and leaves the stream at the record's
    // end.
    EXPECT_EQ(written->writeData(file.get()), Focus::kRecordBytes);
    EXPECT_EQ(std::ftell(file.get()), Focus::kRecordBytes);

    // Little-endian words: word 0 is 2, word 3 the focus size.
    std::rewind(file.get());
    unsigned char head[16];
    ASSERT_EQ(std::fread(head, 1, 16, file.get()), 16u);
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1] | head[2] | head[3], 0);
    // Bytes 12 and 13 are the low 16 bits of word 3, the focus size.
    EXPECT_EQ(head[12] | head[13] << 8, written->getFocusSize());

    std::rewind(file.get());
    focusInfo keyed;
    table.initInfo(&keyed);
    keyed.key = static_cast<int32_t>(FocusTable::createIndex(3, 1, 0, 0, 0));
    // With a stream the entry is read from the file's next record; all 128 slots of each array and
    // 2048 words of each bit array must match the written entry.
    const Focus* read = table.add(file.get(), &keyed, FOCUS_NO_FOCUS);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getType(), 1);
    EXPECT_EQ(read->getFocusSize(), written->getFocusSize());
    EXPECT_EQ(read->getLoadFifoValue(), written->getLoadFifoValue());
    EXPECT_EQ(read->getTimeTillCenterAperture(), written->getTimeTillCenterAperture());
    EXPECT_TRUE(std::equal(read->getMuxId(), read->getMuxId() + 128, written->getMuxId()));
    EXPECT_TRUE(std::equal(read->getMuxSelection(), read->getMuxSelection() + 128,
                           written->getMuxSelection()));
    EXPECT_TRUE(
        std::equal(read->getElementId(), read->getElementId() + 128, written->getElementId()));
    EXPECT_TRUE(
        std::equal(read->getDelayData(), read->getDelayData() + 2048, written->getDelayData()));
    EXPECT_TRUE(
        std::equal(read->getWeightData(), read->getWeightData() + 2048, written->getWeightData()));

    // At the end of the file, a short record, a foreign first word or a
    // focus size beyond the stored rows: nothing is added.
    EXPECT_EQ(table.add(file.get(), &keyed, FOCUS_NO_FOCUS), nullptr);
    // Writes the given bytes to a fresh file and reports whether adding from it was refused.
    const auto refused = [&](std::vector<unsigned char> bytes) {
        FileHandle bad = scratchFile();
        std::fwrite(bytes.data(), 1, bytes.size(), bad.get());
        std::rewind(bad.get());
        return table.add(bad.get(), &keyed, FOCUS_NO_FOCUS) == nullptr;
    };
    std::vector<unsigned char> record(Focus::kRecordBytes, 0);
    record[0] = 2;
    // One byte short of a whole record.
    EXPECT_TRUE(refused(std::vector<unsigned char>(record.begin(), record.end() - 1)));
    record[0] = 3;
    EXPECT_TRUE(refused(record));
    record[0] = 2;
    record[12] = 0x01;
    record[13] = 0x02;  // 513 rows
    EXPECT_TRUE(refused(record));
    record[13] = 0x01;  // 257 rows
    EXPECT_FALSE(refused(record));
    // The 257-row record is taken, so the count of 3 is the written entry, the one read back and
    // this one.
    EXPECT_EQ(table.getFocusCount(), 3u);

    Focus lone(&probe, 0, 0);
    // A lone Focus refuses a null stream when creating and writes 0 bytes to one.
    EXPECT_FALSE(lone.create(static_cast<FILE*>(nullptr)));
    EXPECT_EQ(lone.writeData(nullptr), 0);
}

TEST(FocusTable, AddressesKeysAndReuse) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 32, 0);
    focusInfo info = receive(table, 640);
    // Two no-focus entries of 138 rows go at addresses 0 and 138, 276 rows in all.
    info.key = static_cast<int32_t>(FocusTable::createIndex(0, 0, 0, 0, 0));
    ASSERT_NE(table.add(nullptr, &info, FOCUS_NO_FOCUS), nullptr);
    info.key = static_cast<int32_t>(FocusTable::createIndex(1, 3, 0, 0, 0));
    ASSERT_NE(table.add(nullptr, &info, FOCUS_NO_FOCUS), nullptr);
    EXPECT_EQ(table.getAddress(0), 0);
    EXPECT_EQ(table.getAddress(1), 138);
    EXPECT_EQ(table.getSize(), 276);
    // find gives the index of the entry with that key; a key matching nothing gives 0, the same as
    // the first entry's index.
    EXPECT_EQ(table.find(1, 3, 0, 0, 0), 1);
    EXPECT_EQ(table.find(7, 7, 7, 7, 7), 0);
    // getMaxRxTime(3) gives 5, the value the no-focus entries report as their time till the centre
    // aperture; 2 gives 0.
    EXPECT_EQ(table.getMaxRxTime(3), 5);
    EXPECT_EQ(table.getMaxRxTime(2), 0);
    // Index 2 is past the two entries: null focus and address -1.
    EXPECT_EQ(table.getFocus(2), nullptr);
    EXPECT_EQ(table.getAddress(2), -1);

    // After the last entry is removed, reuseAddress places its replacement at address 0 instead of
    // after the first entry; the key still finds index 1 and the table stays at 138 rows.
    ASSERT_TRUE(table.removeLastFocus());
    info.reuseAddress = 1;
    ASSERT_NE(table.add(nullptr, &info, FOCUS_NO_FOCUS), nullptr);
    EXPECT_EQ(table.getAddress(1), 0);
    EXPECT_EQ(table.find(1, 3, 0, 0, 0), 1);
    EXPECT_EQ(table.getSize(), 138);

    // Channel counts the entry cannot hold are refused.
    info.channels = 0;
    EXPECT_EQ(table.add(nullptr, &info, FOCUS_MUX_ONLY), nullptr);
    info.channels = 129;
    EXPECT_EQ(table.add(nullptr, &info, FOCUS_FOCUSED), nullptr);
    // Neither refused record was added.
    EXPECT_EQ(table.getFocusCount(), 2u);

    // deleteAll empties entries and built tables: nothing is left to remove, the size is 0 and the
    // first load table is null.
    table.deleteAll();
    EXPECT_FALSE(table.removeLastFocus());
    EXPECT_EQ(table.getSize(), 0);
    EXPECT_EQ(table.getFocusData()[0], nullptr);
}

TEST(FocusTable, PackingInterleavesDelayAndWeightBitsPerSixteenChannels) {
    QelProbe probe = linearProbe();
    for (int channels : {32, 64}) {
        FocusTable table(&probe, channels, 0);
        focusInfo info = receive(table, 640);
        info.aperture = 6;
        info.focusDistance = 3000;
        ASSERT_NE(table.add(nullptr, &info, FOCUS_FOCUSED), nullptr);
        ASSERT_NE(table.add(nullptr, &info, FOCUS_NO_FOCUS), nullptr);
        // Each built table holds 16 channels: channel ch goes to table ch / 16 at row address +
        // row, its delay bit at 2 * (ch % 16) and its weight bit just above.
        table.buildDataTableToLoad(1);
        int** tables = table.getFocusData();
        const int rows = table.getSize();
        for (int e = 0; e < 2; ++e) {
            const Focus* focus = table.getFocus(e);
            for (int row = 0; row < focus->getFocusSize(); ++row) {
                const int g = table.getAddress(e) + row;
                for (int ch = 0; ch < 128; ++ch) {
                    // Table of the channel on this board; 32-channel boards
                    // repeat tables 0 and 1 in 2 and 3.
                    const int word = ch / 32;
                    if (word >= channels / 32) {
                        continue;
                    }
                    const int t = ch / 16;
                    const int k = ch % 16;
                    const uint32_t packed = static_cast<uint32_t>(tables[t][g]);
                    EXPECT_EQ((packed >> (2 * k)) & 1u, bitOf(focus->getDelayData(), row, ch));
                    EXPECT_EQ((packed >> (2 * k + 1)) & 1u, bitOf(focus->getWeightData(), row, ch));
                }
            }
        }
        // The two tables after the board's own are copies, 2 and 3 repeating 0 and 1 for 32
        // channels and 4 and 5 repeating 2 and 3 for 64; every table after those is 0.
        const int repeatFrom = channels == 32 ? 0 : 2;
        for (int t = 0; t < 2; ++t) {
            EXPECT_TRUE(std::equal(tables[t + 2 * (channels / 32)],
                                   tables[t + 2 * (channels / 32)] + rows, tables[repeatFrom + t]))
                << channels << " table " << t + 2 * (channels / 32);
        }
        for (int t = 2 * (channels / 32) + 2; t < FocusTable::kBuiltTables; ++t) {
            EXPECT_TRUE(std::all_of(tables[t], tables[t] + rows, [](int v) { return v == 0; }))
                << channels << " table " << t;
        }
    }
}

TEST(FocusTable, ReusedAddressesStayInsideTheTables) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 32, 0);
    focusInfo longer = receive(table, 640);
    longer.aperture = 4;
    longer.focusDistance = 60000;
    // A distance of 60000 with aperture 4 gives more than 138 rows; the no-focus entry reusing
    // address 0 leaves the table at 138 rows.
    ASSERT_NE(table.add(nullptr, &longer, FOCUS_FOCUSED), nullptr);
    focusInfo shorter = receive(table, 640);
    shorter.reuseAddress = 1;
    ASSERT_NE(table.add(nullptr, &shorter, FOCUS_NO_FOCUS), nullptr);
    ASSERT_GT(table.getFocus(0)->getFocusSize(), 138);
    EXPECT_EQ(table.getSize(), 138);

    table.buildDataTableToLoad(1);
    // The later entry's rows lie over the earlier one's.
    const uint32_t open = static_cast<uint32_t>(table.getFocusData()[0][137]);
    // Row 137 of the no-focus entry sets the delay and weight bits of all 16 channels in table 0,
    // so the word is all ones whatever the focused entry had there.
    EXPECT_EQ(open, 0xFFFFFFFFu);
}

TEST(FocusTable, DumpGetsOneReceiveHeaderAndABlockPerDepthStep) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    focusInfo info = receive(table, 640);
    info.aperture = 2;
    info.focusDistance = 100;
    FileHandle dump = scratchFile();
    // m_tdFileStorage is static, so it is set only around this add and cleared right after;
    // otherwise later tests would write to a file this one has closed.
    TimeDelays::m_tdFileStorage = dump.get();
    const Focus* focus = table.add(nullptr, &info, FOCUS_FOCUSED);
    TimeDelays::m_tdFileStorage = nullptr;
    ASSERT_NE(focus, nullptr);

    std::rewind(dump.get());
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof(line), dump.get()) != nullptr) {
        lines.push_back(line);
    }
    // One header line, then two lines per row after the ten start rows.
    ASSERT_EQ(lines.size(), 1u + 2u * (focus->getFocusSize() - 10));
    EXPECT_EQ(lines[0], "****RECEIVE****\n");
    EXPECT_EQ(lines[1], "el:640 dist:19 ang:0 apt:4 osr:4\n");
}

}  // namespace

TEST(FocusTable, AperturesBeyondTheWidestAreRefusedAndAnEmptyCwApertureIsDefined) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    // An aperture one past Focus::kMaxAperture is refused for both focused and CW entries.
    for (focusType type : {FOCUS_FOCUSED, FOCUS_CW}) {
        focusInfo huge = receive(table, 640);
        huge.aperture = Focus::kMaxAperture + 1;
        EXPECT_EQ(table.add(nullptr, &huge, type), nullptr) << type;
    }
    focusInfo closed = receive(table, 640);
    closed.aperture = 0;
    std::vector<int32_t> delays(2, -7);
    closed.customDelays = delays.data();
    // A CW entry with aperture 0 is still added and leaves both preset delays untouched.
    ASSERT_NE(table.add(nullptr, &closed, FOCUS_CW), nullptr);
    EXPECT_EQ(delays, std::vector<int32_t>(2, -7)) << "no delay of an empty aperture is written";
}

// A pitch as wide as the 32-bit range saturates the delays; the spread of
// the start delays must stay that wide instead of wrapping round to a few
// samples, and so the entry is refused as one the board cannot hold.
TEST(FocusTable, SaturatedDelaysOfAHugePitchKeepTheirSpread) {
    QelProbe probe = linearProbe(2147483647);
    FocusTable table(&probe, 64, 0);
    DynamicReceptionFunction curve;
    curve.CreateLinear(32, 32, 10);
    focusInfo info = receive(table, 640);
    info.apertureCurve = &curve;
    info.focusDistance = 200000;
    EXPECT_EQ(table.add(nullptr, &info, FOCUS_FOCUSED), nullptr);
}

// Start delays (160 MHz ticks) whose spread passes what the rayline's FIFO
// load time (9 bits, with its margin of 10) and the ten coarse start-delay
// rows hold are refused; below that the header carries every start delay
// whole. Custom delays of 0 and the spread, alternating, make the spread
// exact.
TEST(FocusTable, StartDelaySpreadsBeyondTheBoardAreRefused) {
    QelProbe probe = linearProbe();
    FocusTable table(&probe, 64, 0);
    constexpr int kHalf = 16;
    struct Case {
        int spread;
        bool accepted;
    };
    for (const Case c : {Case{1900, true}, Case{1999, true}, Case{2000, false}, Case{3000, false},
                         Case{5000, false}}) {
        SCOPED_TRACE(c.spread);
        table.deleteAll();
        std::vector<int32_t> delays(2 * kHalf);
        // Even slots get 0 and odd ones the spread, so the start delays differ by exactly the
        // spread.
        for (int j = 0; j < 2 * kHalf; ++j) {
            delays[static_cast<size_t>(j)] = j % 2 == 0 ? 0 : c.spread;
        }
        focusInfo info = receive(table, 640);
        info.aperture = kHalf;
        info.customDelays = delays.data();
        const Focus* focus = table.add(nullptr, &info, FOCUS_FOCUSED);
        // allEntriesBuilt reports the refusal; deleteAll at the start of each case resets it, as
        // the last check shows.
        EXPECT_EQ(table.allEntriesBuilt(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(focus, nullptr);
            EXPECT_EQ(table.getFocusCount(), 0u);
            continue;
        }
        ASSERT_NE(focus, nullptr);
        // Start delays are offset by 8: spread 1900 gives 1908 and a FIFO load value of 477; 1999
        // gives 2007 and 501, the 9-bit limit 511 less the margin of 10; 2000 would give 502 and
        // is refused.
        const int latest = c.spread + 8;
        EXPECT_EQ(focus->getLoadFifoValue(), latest / 4);
        // Aperture entry 1 (element 50) starts the spread after entry 0.
        const int* elements = focus->getElementId();
        const auto index = std::find(elements, elements + 64, 64 - kHalf + 2) - elements;
        ASSERT_LT(index, 64);
        const int channel = focus->getMuxId()[index];
        // The coarse delay is read most significant bit first from delay rows 0 to 9, the fine
        // part from weight rows 8 and 9, so 4 * coarse + fine rebuilds the start delay: 1908 is
        // coarse 477, fine 0.
        int coarse = 0;
        for (int row = 0; row < 10; ++row) {
            coarse = coarse << 1 | (bitOf(focus->getDelayData(), row, channel) ? 1 : 0);
        }
        const int fine = (bitOf(focus->getWeightData(), 8, channel) ? 2 : 0) |
                         (bitOf(focus->getWeightData(), 9, channel) ? 1 : 0);
        EXPECT_EQ(4 * coarse + fine, latest);
    }
    // Emptying the table forgets the refusal.
    table.deleteAll();
    EXPECT_TRUE(table.allEntriesBuilt());
}
