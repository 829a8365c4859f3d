#include <gtest/gtest.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerCustom.h>

#include <cstdio>
#include <memory>
#include <string>

#include "RaylineRecord.h"
#include "SequencerTestSupport.h"

namespace {

using vrk::seq::test::lineOptions;
using vrk::seq::test::receiveAt;
using vrk::seq::test::RecordingDriver;
using vrk::seq::test::transmitAt;

// Depth of exactly 1000 samples at 40 MHz and 1540 m/s.
constexpr int kThousandSamples = 19250;

// A record as the bytes it holds, last byte first (the board's word order),
// in hexadecimal: a change of any field shows where it lies.
std::string recordHex(const RaylineParameterSet& table, int line) {
    const int words = table.getWordsPerRecord();
    const int* record = table.getBuffer() + static_cast<ptrdiff_t>(line) * words;
    std::string hex;
    for (int w = 0; w < words; ++w) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", record[w] & 0xFF);
        hex += byte;
    }
    return hex;
}

class CustomSequencer : public SequencerCustom {
  public:
    bool Load(bool) override { return true; }
    const RaylineParameterSet& rayline() const { return *m_raylineTable; }
};

// The first record of a two-line custom sequence on both record formats, as
// the custom sequencer has always written it: every default of the record
// builder, the part of every field, the next line's MUX form and the FIR
// quartets show in these bytes.
// A line that names a filter its banks do not hold (a filter type past the
// banks' filters, a bank left empty) selects as for the first filter, the
// pass-through; the fields of a missing filter would be all ones: the bank's
// last word, the longest length, the largest shift and decimation.
TEST(RaylineRecordTest, AFilterTheBanksLackSelectsTheFirstFilter) {
    std::unique_ptr<HardwareFIRFilter> banks[3];
    for (auto& bank : banks) {
        bank = std::make_unique<HardwareFIRFilter>(2, 8, 127, 255);
    }
    banks[0]->AddConstant(127, 0, 0);
    banks[1]->AddConstant(127, 0, 0);
    std::vector<int> taps(32, 1);
    banks[1]->AddManualTaps(4, 32, taps.data());

    RaylineParameterSet table(3);
    table.setPartOffsets(0, 24, 24 + 976);
    table.create(976 + 56);
    int line = 0;
    for (int filter : {0, 2, 5, -1}) {
        vrk::seq::RaylineRecord record;
        record.setFirFilters(banks, filter);
        record.write(table, line++);
    }
    ASSERT_TRUE(table.allValuesWritten());
    for (int l = 1; l < line; ++l) {
        EXPECT_EQ(recordHex(table, l), recordHex(table, 0)) << l;
    }
}

TEST(RaylineRecordTest, ACustomLineKeepsItsKnownRecord) {
    const struct {
        int generation;
        int channels;
        const char* hex;
    } cases[] = {
        {3, 64,
         "00500036be8000004c0000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000001fffe0000046ffc03fc0"
         "3fffc000001e0140d1111111111111111111111199999999883e800040108000"
         "00000000000000000000017f40000e622400000c0053e7000000090000000005"
         "f9"},
        {2, 32,
         "002800360000026000001fffe0000046ffffc00003c0281803f801f801f801f9"
         "01f40002010800000000000000000000000017f40001cc448000030014f9c000"
         "00050000000005f9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        RecordingDriver driver(c.generation, c.channels);
        QelProbe probe = vrk::seq::test::linearProbe();
        CineMemory collection;
        CineMemory cine;
        ASSERT_TRUE(collection.create(1 << 20));
        ASSERT_TRUE(cine.create(1 << 20));
        CustomSequencer sequencer;
        ASSERT_TRUE(sequencer.Create(&driver, &collection, &cine, &probe));
        ASSERT_TRUE(sequencer.AddTGC(0.5));
        ASSERT_TRUE(sequencer.BeginSequence(true));
        customSequenceInfo options = lineOptions(kThousandSamples);
        options.decimation = 1;
        options.extraDepth = 3000;
        options.lateralGain = 5;
        options.channelMaskLow = 0x0000FFFF;
        shootInfo shoot = transmitAt(64);
        focusInfo focus = receiveAt(64);
        ASSERT_GT(sequencer.AddCustomLine(0, &focus, &shoot, options), 0);
        // The first record carries the second line's transmit and MUX.
        shoot = transmitAt(40);
        focus = receiveAt(40);
        options.channelMaskHigh = 0x00FF00FF;
        ASSERT_GT(sequencer.AddCustomLine(1, &focus, &shoot, options), 0);
        ASSERT_GT(sequencer.EndSequence(), 0);
        EXPECT_EQ(recordHex(sequencer.rayline(), 0), c.hex);
    }
}

}  // namespace
