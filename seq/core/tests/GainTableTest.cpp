/*
 * Checks how GainTable turns gain curves into packed load words. Each add call (addLinear,
 * addCurve, addTCGCurve, addCopy) appends one curve of points. Only buildDataTableToLoad lays the
 * curves end to end into the word table that getTGCData, getTGCBaseAddr and getTGCSize then
 * report. Each word holds the analog gain in bits 0 to 11 and the digital gain in bits 16 to 27,
 * both clamped to 12 bits. Curves can be read and edited through getAnalogTGC before the build,
 * and deleteAll empties everything again.
 */
#include <gtest/gtest.h>
#include <vrk_seq/GainTable.h>

#include <vector>

namespace {

// Bits 0 to 11 of a packed word: the analog gain after scaling and clamping.
int analogOf(int word) {
    return word & 0xFFF;
}
// Bits 16 to 27 of a packed word: the digital gain.
int digitalOf(int word) {
    return (word >> 16) & 0xFFF;
}

// A gain curve with every value the same. With the default half range, flatGain(128) adds no user
// gain: 128 / 256 × 2000 − 1000 = 0.
VRK_GAINCURVE flatGain(int value) {
    VRK_GAINCURVE curve;
    for (int& v : curve.values) {
        v = value;
    }
    return curve;
}

// Serves both as an analog curve reaching the top of the range and as a limit curve that lets the
// full analog value through.
const VRK_CURVE kFull(100, 100, 100, 50);

TEST(GainTable, LinearEntriesPackAnalogOverScaleAndDigital) {
    // The third generation's scale arrives as a single-precision value.
    GainTable table(static_cast<double>(1.7647f));
    // 1000 points at analog 3000 and digital 64. 3000 / 1.7647 truncates to 1700, the analog field
    // checked below.
    table.addLinear(3000, 3000, 64, 64, 1000);
    // The word table exists only after a build; adding curves alone leaves it null.
    EXPECT_EQ(table.getTGCData(), nullptr);
    table.buildDataTableToLoad();
    ASSERT_NE(table.getTGCData(), nullptr);
    EXPECT_EQ(table.getNumCurves(), 1);
    EXPECT_EQ(table.getTGCBaseAddr(0), 0);
    // The reported size is one less than the point count: 1000 points give 999.
    EXPECT_EQ(table.getTGCSize(0), 999);
    // Here the load covers 4000 words, more than the 1000 the curve fills.
    EXPECT_EQ(table.getSize(), 4000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(table.getTGCData()[i], 64 << 16 | 1700) << i;
    }
    // The rest of the getSize() words that the load sends are 0.
    for (int i = 1000; i < 4000; ++i) {
        ASSERT_EQ(table.getTGCData()[i], 0) << i;
    }

    // A 4-point ramp. Analog runs 0 to 300 in steps of 100, and digital runs 100 down to 40 in
    // steps of 20. So point 1 is analog 100 (56 once scaled) with digital 80, and point 3 is
    // analog 300 (170 scaled).
    table.addLinear(0, 300, 100, 40, 4);
    table.buildDataTableToLoad();
    EXPECT_EQ(table.getNumCurves(), 2);
    // The rebuild places the second curve right after the first curve's 1000 points.
    EXPECT_EQ(table.getTGCBaseAddr(1), 1000);
    EXPECT_EQ(table.getTGCSize(1), 3);
    const int* entry = table.getTGCData() + 1000;
    EXPECT_EQ(analogOf(entry[1]), 56);  // truncate(100 / 1.7647)
    EXPECT_EQ(digitalOf(entry[1]), 80);
    EXPECT_EQ(analogOf(entry[3]), 170);
    // Index 2 is one past the last curve; out-of-range indexes read as 0 for both base and size.
    for (int i : {-1, 2, 5}) {
        EXPECT_EQ(table.getTGCBaseAddr(i), 0) << i;
        EXPECT_EQ(table.getTGCSize(i), 0) << i;
    }
}

TEST(GainTable, GainsBeyondTheFieldsAreClamped) {
    GainTable table;
    // Analog 9000 and digital 5000 exceed the 12-bit fields and clamp to 0xFFF. The second point,
    // analog −50 and digital −3, clamps to 0, so its whole word is 0.
    table.addLinear(9000, -50, 5000, -3, 2);
    table.buildDataTableToLoad();
    EXPECT_EQ(analogOf(table.getTGCData()[0]), 0xFFF);
    EXPECT_EQ(digitalOf(table.getTGCData()[0]), 0xFFF);
    EXPECT_EQ(table.getTGCData()[1], 0);
}

TEST(GainTable, CurveEntriesHoldTheirLastValueAndReturnToTheFirst) {
    const VRK_CURVE analog(10, 40, 90, 30);
    const VRK_CURVE digital(50, 50, 80, 50);
    GainTable table;
    // 100 points, of which the first 60 follow the analog curve over 0 to 3000. The table adds one
    // more point, 101 in all.
    table.addCurve(analog, 0, 3000, digital, 0, 1000, 100, 60);
    DynamicReceptionFunction expected;
    expected.CreateFromCurve(analog, 0, 3000, 60, 0);

    const DynamicReceptionFunction* curve = table.getAnalogTGC(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->GetSize(), 101);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(curve->GetValue(i), expected.GetValue(i)) << i;
    }
    for (int i = 60; i < 100; ++i) {
        // Points 60 to 99 hold the curve's last computed value.
        EXPECT_EQ(curve->GetValue(i), expected.GetValue(59)) << i;
    }
    // The extra final point returns to the curve's first value.
    EXPECT_EQ(curve->GetValue(100), expected.GetValue(0));

    table.addCurve(analog, 0, 3000, digital, 0, 1000, 50, 0);
    EXPECT_EQ(table.getAnalogTGC(1)->GetSize(), 51);
    table.buildDataTableToLoad();
    // 101 points are reported as 100, and the second curve starts at word 101.
    EXPECT_EQ(table.getTGCSize(0), 100);
    EXPECT_EQ(table.getTGCBaseAddr(1), 101);
    // The digital curve's first point, 50 on the 0 to 1000 range, gives 500.
    EXPECT_EQ(digitalOf(table.getTGCData()[0]), 500);
    EXPECT_EQ(table.getAnalogTGC(2), nullptr);
}

TEST(GainTable, TgcCurveBoundsAndDigitalFollow) {
    GainTable table;
    // Analog at the top of the range: digital 1023.
    table.addTCGCurve(kFull, kFull, 0, 3000, 16, 1023, 0, flatGain(128), 0, 20, 20, 20, false, 0);
    // Analog 0: digital 30.
    table.addTCGCurve(VRK_CURVE(0, 0, 0, 50), kFull, 0, 3000, 16, 1023, 0, flatGain(128), 0, 20, 20,
                      20, false, 0);
    // The limit curve bounds the gain: 1500 gives 1500 x 993 / 3000 + 30.
    table.addTCGCurve(kFull, VRK_CURVE(50, 50, 50, 50), 0, 3000, 16, 1023, 0, flatGain(128), 0, 20,
                      20, 20, false, 0);
    // A limit curve ending at 0 is no limit; the offset and the user gain
    // (127/256 of +-1000, less 1000: -8) add up.
    table.addTCGCurve(VRK_CURVE(20, 20, 20, 50), VRK_CURVE(0, 0, 0, 50), 0, 3000, 16, 1023, 100,
                      flatGain(127), 0, 20, 20, 20, false, 0);
    table.buildDataTableToLoad();
    const int* words = table.getTGCData();
    struct Expect {
        int entry, analog, digital;
    };
    // Digital follows analog as analog × 993 / 3000 + 30, from 30 at 0 up to 1023 at 3000. For
    // entry 3: 20 of 3000 is 600, plus offset 100 is 700. The user gain 127 / 256 × 2000 − 1000 ≈
    // −8 brings it to 692. Then 692 × 993 / 3000 + 30 truncates to 259.
    for (const Expect& e :
         {Expect{0, 3000, 1023}, Expect{1, 0, 30}, Expect{2, 1500, 526}, Expect{3, 692, 259}}) {
        for (int p = 0; p < 20; ++p) {
            const int word = words[table.getTGCBaseAddr(e.entry) + p];
            EXPECT_EQ(analogOf(word), e.analog) << e.entry << " " << p;
            EXPECT_EQ(digitalOf(word), e.digital) << e.entry << " " << p;
        }
    }

    // The sensitivity sets the user gain's half range.
    GainTable sensitive;
    sensitive.setTGCSensitivity(500);
    sensitive.addTCGCurve(VRK_CURVE(50, 50, 50, 50), kFull, 0, 3000, 16, 1023, 0, flatGain(0), 0,
                          10, 10, 10, false, 0);
    // Curve value 50 gives 1500. Gain 0 at half range 500 adds 0 / 256 × 1000 − 500 = −500,
    // leaving 1000.
    EXPECT_EQ(sensitive.getAnalogTGC(0)->GetValue(0), 1000);
}

TEST(GainTable, TgcCurveLengthLeadAndFlatEnd) {
    GainTable table;
    const VRK_CURVE rising(0, 50, 100, 50);
    // 30 curve points brought to 40 (held), the first 5 the start value.
    table.addTCGCurve(rising, kFull, 0, 3000, 16, 1023, 0, flatGain(128), 0, 30, 40, 40, false, 5);
    const DynamicReceptionFunction* a = table.getAnalogTGC(0);
    ASSERT_EQ(a->GetSize(), 40);
    EXPECT_EQ(a->GetValue(4), a->GetValue(0));
    // Past the 5-point lead, the points rise with the curve up to the 30th.
    EXPECT_GT(a->GetValue(29), a->GetValue(5));
    EXPECT_EQ(a->GetValue(39), a->GetValue(29));
    // Cut to fewer points than the curve.
    table.addTCGCurve(rising, kFull, 0, 3000, 16, 1023, 0, flatGain(128), 0, 30, 12, 12, false, 0);
    EXPECT_EQ(table.getAnalogTGC(1)->GetSize(), 12);

    for (int points : {400, 300, 24}) {
        GainTable flat;
        flat.addTCGCurve(rising, kFull, 0, 3000, 16, 1023, 0, flatGain(128), 0, points, points,
                         points, true, 0);
        const DynamicReceptionFunction* curve = flat.getAnalogTGC(0);
        // With the flat end on, the last 49 points return to the start value above 350 points, the
        // last 24 from 25 to 350 points, and none below 25. For 300 points that is points 276 to
        // 299.
        const int tail = points > 350 ? 49 : (points >= 25 ? 24 : 0);
        for (int p = 0; p < points; ++p) {
            if (p >= points - tail) {
                EXPECT_EQ(curve->GetValue(p), curve->GetValue(0)) << points << " " << p;
            } else if (p > 0) {
                EXPECT_GT(curve->GetValue(p), curve->GetValue(0)) << points << " " << p;
            }
        }
    }

    // An empty gain range is refused by nothing but divides by nothing.
    GainTable empty;
    // A minimum and maximum of 0 leave the gain range empty. The build still gives digital 30, the
    // bottom of the 30 to 1023 span.
    empty.addTCGCurve(kFull, kFull, 0, 0, 16, 1023, 0, flatGain(128), 0, 10, 10, 10, false, 0);
    empty.buildDataTableToLoad();
    EXPECT_EQ(digitalOf(empty.getTGCData()[0]), 30);
}

TEST(GainTable, CopiesAnalogDataAndDeleteAll) {
    GainTable table;
    std::vector<int> values{99};
    // With no curves there is nothing to copy, and the count is 0.
    EXPECT_EQ(table.getAnalogData(values), 0);
    table.addLinear(0, 30, 5, 5, 4);
    // Copying index 0 adds a curve; 5 and −1 name no curve and add nothing, so two curves remain.
    table.addCopy(0);
    table.addCopy(5);
    table.addCopy(-1);
    // Editing the copy's point 3 leaves curve 0 intact. Word 3 keeps analog 30, while word 7
    // (curve 1's base 4 plus 3) has analog 0 with the copied digital 5.
    table.getAnalogTGC(1)->SetValue(3, 0);
    table.buildDataTableToLoad();
    EXPECT_EQ(table.getNumCurves(), 2);
    EXPECT_EQ(table.getTGCData()[3], 5 << 16 | 30);
    EXPECT_EQ(table.getTGCData()[7], 5 << 16);
    // The first curve's four analog values replace the vector's former contents.
    EXPECT_EQ(table.getAnalogData(values), 4);
    EXPECT_EQ(values, (std::vector<int>{0, 10, 20, 30}));

    // deleteAll drops the curves and the built table alike.
    table.deleteAll();
    EXPECT_EQ(table.getTGCData(), nullptr);
    EXPECT_EQ(table.getNumCurves(), 0);
    EXPECT_EQ(table.getSize(), 0);
    EXPECT_EQ(table.getTGCBaseAddr(1), 0);
    EXPECT_EQ(table.getAnalogTGC(0), nullptr);
}

}  // namespace
