#include <gtest/gtest.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_test/PrivateDirectory.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// One field of a table the board loads, seen from the host value that
// feeds it: the value the field receives, and the field's ends.
struct FieldCase {
    const char* field;
    std::function<int(int)> sent;
    int low;
    int high;
};

// Host values at, around and far past the ends of bytes, signed bytes, the
// percent scales that feed them and the 3-bit and 12-bit fields.
const std::vector<int> kHostValues = {
    INT_MIN, -100000, -1000, -257, -256, -129, -128, -127, -1,     0,      1,   6,
    7,       8,       100,   101,  126,  127,  128,  150,  254,    255,    256, 257,
    300,     398,     399,   400,  401,  500,  4095, 4096, 100000, INT_MAX};

// The word of the first point of a table of one entry, one byte of it.
int compoundByte(FilterCompoundTable& table, int byte) {
    table.buildDataTableToLoad();
    return static_cast<int>((static_cast<uint32_t>(table.getData()[0]) >> (8 * byte)) & 255u);
}

int constantCompoundByte(int byte, int value) {
    FilterCompoundTable table;
    int curves[4] = {64, 64, 64, 0};
    curves[byte] = value;
    table.addConstant(curves[0], curves[1], curves[2], curves[3]);
    return compoundByte(table, byte);
}

// A fixed mix from off level 0 to on level 64 with the first stage at the
// given percentage and the fourth value at the given level.
int fixedMixByte(int byte, int mix1, int level4) {
    FilterCompoundTable table;
    table.addTripleFilterCurve(0, 64, 5, 0, 0, 0, true, 100, 100, 0, 0, mix1, 0, 100, 0, 0, level4,
                               0, 0);
    return compoundByte(table, byte);
}

int signedByte(int32_t tap) {
    return static_cast<int8_t>(static_cast<uint8_t>(tap & 255));
}

HardwareFIRFilter sequencerBank() {
    return HardwareFIRFilter(2, 8, 127, 255);
}

// The centre tap (the largest) of the 5 MHz low-pass at 40 MHz, and its shift.
HardwareFIRFilter lowPass(int gainPercent, int shiftAdjustment) {
    HardwareFIRFilter bank = sequencerBank();
    bank.AddFilter(0, 3, 40000000, 5000000, 0, 1, 0, gainPercent, shiftAdjustment);
    return bank;
}

// The first tap of a "filters.txt" record of 16 taps.
int fileTap(int tap) {
    static const vrk::test::PrivateDirectory directory("vrk-field");
    {
        std::ofstream out(directory / "filters.txt", std::ios::binary);
        out << "<1>\nfree\nfree\n16\n" << tap << " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0\n";
    }
    HardwareFIRFilter bank = sequencerBank();
    bank.AddPrecomputedFilter(directory.text().c_str(), 1, 0);
    return signedByte(bank.GetTaps(0)[0]);
}

int gainTableWord(int analog, int digital) {
    GainTable table;
    table.addLinear(analog, analog, digital, digital, 2);
    table.buildDataTableToLoad();
    return table.getTGCData()[0];
}

const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {"compound weight 1", [](int v) { return constantCompoundByte(0, v); }, 0, 255},
        {"compound weight 2", [](int v) { return constantCompoundByte(1, v); }, 0, 255},
        {"compound weight 3", [](int v) { return constantCompoundByte(2, v); }, 0, 255},
        {"compound fourth value", [](int v) { return constantCompoundByte(3, v); }, 0, 255},
        {"fixed-mix level (%)", [](int v) { return fixedMixByte(0, v, 100); }, 0, 255},
        {"envelope amplification", [](int v) { return fixedMixByte(3, 100, v); }, 0, 255},
        {"envelope floor",
         [](int v) {
             EnvelopeTable table;
             table.createLog(1000, 50, 4, v);
             return static_cast<int>(static_cast<unsigned char>(table.getData()[1000]));
         },
         0, 255},
        {"constant tap",
         [](int v) {
             HardwareFIRFilter bank = sequencerBank();
             bank.AddConstant(v, 0, 0);
             return signedByte(bank.GetTaps(0)[0]);
         },
         -128, 127},
        {"filters.txt tap", fileTap, -128, 127},
        {"tone-burst amplitude",
         [](int v) {
             HardwareFIRFilter bank = sequencerBank();
             // An unwindowed cosine: tap 0 is the amplitude itself.
             bank.AddWave(1, 40000000, 5000000, 2.0, 0, v, 0);
             return signedByte(bank.GetTaps(0)[0]);
         },
         -128, 127},
        {"design gain (%)", [](int v) { return signedByte(lowPass(v, 0).GetTaps(0)[15]); }, -128,
         127},
        {"design shift", [](int v) { return lowPass(100, v).GetShift(0); }, 0, 7},
        {"manual shift",
         [](int v) {
             HardwareFIRFilter bank = sequencerBank();
             std::vector<int> taps(16, 1);
             bank.AddManualTaps(v, 16, taps.data());
             return bank.GetShift(0);
         },
         0, 7},
        {"analog gain", [](int v) { return gainTableWord(v, 0) & 0xFFF; }, 0, 0xFFF},
        {"digital gain", [](int v) { return gainTableWord(0, v) >> 16 & 0xFFF; }, 0, 0xFFF},
    };
    return cases;
}

TEST(BoardFieldSaturation, ALargerSettingNeverSendsASmallerFieldValue) {
    for (const FieldCase& c : fieldCases()) {
        int previous = INT_MIN;
        for (int value : kHostValues) {
            const int sent = c.sent(value);
            EXPECT_GE(sent, c.low) << c.field << " at " << value;
            EXPECT_LE(sent, c.high) << c.field << " at " << value;
            EXPECT_GE(sent, previous) << c.field << " at " << value;
            previous = sent;
        }
    }
}

}  // namespace
