/*
 * Checks how DynamicReceptionFunction builds one integer value per position. CreateLinear,
 * CreateFromCurve and CreateFromGainCurve replace the values, while AddLinearSegment and
 * AddExpSegment append to them. The static readers cGetCurveValue, GetCurveValueNoAvg and
 * GetCurveValue map a position within a length L onto a three-point or eight-point curve scaled to
 * a range. The Create calls add their start value to those readings. The expected numbers pin down
 * integer truncation, extension past the curve's ends, and how indexes out of range are read and
 * written.
 */
#include <gtest/gtest.h>
#include <vrk_seq/DynamicReceptionFunction.h>

#include <vector>

namespace {

using Values = std::vector<int>;

TEST(DynamicReceptionFunction, LinearRampsReplaceOrAppend) {
    struct Case {
        int from, to, points;
        Values expected;
    };
    // Point i is from + (to - from) * i / (points - 1), truncated toward zero. For 0 to 10 over 4
    // points this gives 10/3 = 3 and 20/3 = 6, and the negative case mirrors it. Zero or negative
    // point counts give no values, and one point gives just from.
    const Case cases[] = {
        {0, 100, 5, {0, 25, 50, 75, 100}},
        {10, 0, 3, {10, 5, 0}},
        {7, 9, 1, {7}},
        {5, 9, 0, {}},
        {5, 9, -3, {}},
        {0, 10, 4, {0, 3, 6, 10}},
        {0, -10, 4, {0, -3, -6, -10}},
    };
    for (const Case& c : cases) {
        DynamicReceptionFunction f;
        // Seven 99s come first, so each expected list shows that CreateLinear replaces earlier
        // values instead of appending to them.
        f.CreateLinear(99, 99, 7);
        f.CreateLinear(c.from, c.to, c.points);
        EXPECT_EQ(f.GetValues(), c.expected) << c.from << " " << c.to << " " << c.points;
    }

    DynamicReceptionFunction f;
    f.CreateLinear(1, 2, 2);
    // Twenty values are appended after the existing two, and the step divides by 19. Index 3 (i =
    // 1) is 64 + (-64) / 19 = 64 - 3 = 61.
    f.AddLinearSegment(64, 0, 20);
    ASSERT_EQ(f.GetSize(), 22);
    EXPECT_EQ(f.GetValue(1), 2);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(f.GetValue(2 + i), 64 + (-64 * i) / 19) << i;
    }
    EXPECT_EQ(f.GetValue(3), 61);
    EXPECT_EQ(f.GetValue(21), 0);
}

TEST(DynamicReceptionFunction, ExpSegmentsStopShortOfTheirEnd) {
    DynamicReceptionFunction f;
    // A segment of n points takes the fractions 0, 1/n, ... (n-1)/n of its span and leaves its end
    // value to the next segment. So 0 to 100 in 4 points gives 0, 25, 50, 75.
    f.AddExpSegment(0, 100, 4, 1.0);
    f.AddExpSegment(100, 0, 4, 1.0);
    EXPECT_EQ(f.GetValues(), (Values{0, 25, 50, 75, 100, 75, 50, 25}));

    // Exponent 2: square roots of 0, 1/4, 2/4, 3/4 of the span.
    DynamicReceptionFunction root;
    root.AddExpSegment(0, 1000, 4, 2.0);
    EXPECT_EQ(root.GetValues(), (Values{0, 500, 707, 866}));

    DynamicReceptionFunction none;
    none.AddExpSegment(0, 100, 0, 1.0);
    EXPECT_EQ(none.GetSize(), 0);

    // Degenerate exponents give defined values, not a NaN turned into an int.
    DynamicReceptionFunction odd;
    // Exponents 0 and -1 still append three values each, and their first two come out as 0.
    odd.AddExpSegment(0, 100, 3, 0.0);
    odd.AddExpSegment(0, 100, 3, -1.0);
    EXPECT_EQ(odd.GetSize(), 6);
    EXPECT_EQ(odd.GetValue(0), 0);
    EXPECT_EQ(odd.GetValue(1), 0);
}

TEST(DynamicReceptionFunction, ThreeLevelCurveFollowsTwoSegments) {
    // Below 32 positions the averaging step is 0, so the averaged reader
    // returns the plain curve.
    const VRK_CURVE curve(10, 50, 100, 50);
    // The fourth value, 50, puts the middle point at half of L = 20, at position 10. The first
    // segment rises 40 over 10 positions, so x = 5 gives 30; the second rises 50, so x = 15 gives
    // 75. With range 100 the curve's values come back unscaled.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, 0), 10);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, 5), 30);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, 10), 50);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, 15), 75);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, 20), 100);
    // Outside 0 .. L the end segments extend.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, 24), 120);
    // x = -5 continues the first slope of 4 per position backwards: 10 - 20 = -10. Likewise x = 24
    // gives 100 + 5 * 4 = 120.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 20, 100, -5), -10);

    // Averaged over 11 positions 3 apart; each reading truncates first.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(curve, 100, 100, 50), 50);

    // A flat curve reads 40 at every position checked, including both ends, so averaging near the
    // edges does not pull the value away.
    const VRK_CURVE flat(40, 40, 40, 50);
    for (int x : {0, 1, 10, 50, 99, 100}) {
        EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(flat, 100, 100, x), 40) << x;
    }
}

TEST(DynamicReceptionFunction, DegenerateCurvesGiveDefinedValues) {
    // Middle point at the start: the second segment carries the whole curve,
    // also before position 0.
    const VRK_CURVE atStart(10, 50, 100, 0);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atStart, 20, 100, 0), 50);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atStart, 20, 100, 20), 100);
    // The slope is 50 / 20 = 2.5 per position, so x = -4 gives 50 - 10 = 40.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atStart, 20, 100, -4), 40);
    // Middle point at the end: the first segment carries it, also beyond L.
    const VRK_CURVE atEnd(10, 50, 100, 100);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atEnd, 20, 100, 20), 50);
    // The slope is 40 / 20 = 2 per position, and it carries past L: x = 25 gives 50 + 10 = 60.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atEnd, 20, 100, 25), 60);
    // No length at all: the middle value.
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atStart, 0, 100, 3), 50);
    EXPECT_EQ(DynamicReceptionFunction::cGetCurveValue(atEnd, 0, 100, -3), 50);

    DynamicReceptionFunction f;
    // The point count alone sets the size: 100 points give 100 values, and 0 points leave the
    // function empty.
    f.CreateFromCurve(atEnd, 0, 1000, 100, 0);
    EXPECT_EQ(f.GetSize(), 100);
    f.CreateFromCurve(VRK_CURVE(10, 50, 100, 50), 0, 100, 0, 0);
    EXPECT_EQ(f.GetSize(), 0);
}

TEST(DynamicReceptionFunction, CurveIsDelayedByLeadingCopies) {
    const VRK_CURVE curve(20, 60, 100, 50);
    DynamicReceptionFunction f;
    f.CreateFromCurve(curve, 100, 1100, 10, 3);
    ASSERT_EQ(f.GetSize(), 10);
    const int first = DynamicReceptionFunction::cGetCurveValue(curve, 10, 1000, 0) + 100;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.GetValue(i), first);
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f.GetValue(3 + i),
                  DynamicReceptionFunction::cGetCurveValue(curve, 10, 1000, i) + 100);
    }
    // Range 1000 scales the curve values by 10, so position 0 gives 200 + 100 = 300, three times
    // over. The curve then climbs 80 per position, and the last three positions of the curve are
    // cut off by the delay.
    EXPECT_EQ(f.GetValues(), (Values{300, 300, 300, 300, 380, 460, 540, 620, 700, 780}));

    // Computed values below 0 are raised to 0; the leading copies are not.
    DynamicReceptionFunction low;
    // The curve climbs 10 per position from -50, so positions 0 to 5 compute -50 to 0 and are
    // raised to 0, and positions 6 and 7 give 10 and 20; the two leading copies keep -50.
    low.CreateFromCurve(VRK_CURVE(0, 50, 100, 50), -50, 50, 10, 2);
    EXPECT_EQ(low.GetValues(), (Values{-50, -50, 0, 0, 0, 0, 0, 0, 10, 20}));
}

TEST(DynamicReceptionFunction, EightPointCurve) {
    VRK_GAINCURVE ramp;
    for (int k = 0; k < 8; ++k) {
        ramp.values[k] = 32 * k;
    }
    // Seven segments of 10 positions over 70; points at 0, 32, ... 224.
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(ramp, 70, 256, 0), 0);
    // Position 15 is halfway between the points 32 and 64. Position 80 extends the last slope, 3.2
    // per position, to 224 + 32 = 256.
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(ramp, 70, 256, 15), 48);
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(ramp, 70, 256, 70), 224);
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(ramp, 70, 256, 80), 256);
    // The averaged reader gives 111 at 35, where the straight line between 96 and 128 would give
    // 112.
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValue(ramp, 70, 256, 35), 111);

    VRK_GAINCURVE knee;
    const int values[8] = {0, 0, 0, 128, 128, 128, 128, 128};
    std::copy(values, values + 8, knee.values);
    // Segment 2..3 rises from 0 to 50 over 14 positions (L = 100, w = 14).
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(knee, 100, 100, 28), 0);
    // Point values are read in 256ths of the range, so 128 with range 100 becomes 50; halfway
    // through the 14 positions, at 35, this gives 25.
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(knee, 100, 100, 35), 25);
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(knee, 100, 100, 42), 50);
    // Past the last point at 7 * 14 = 98, the curve stays flat at 50.
    EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(knee, 100, 100, 99), 50);

    // Too short for seven segments: flat at the first point.
    for (int x : {0, 3, 6}) {
        // With L = 6 each of the seven segments would have width 0, so every position reads the
        // first point.
        EXPECT_EQ(DynamicReceptionFunction::GetCurveValueNoAvg(ramp, 6, 256, x), 0) << x;
    }

    DynamicReceptionFunction f;
    f.CreateFromGainCurve(ramp, -100, 156, 70);
    ASSERT_EQ(f.GetSize(), 70);
    EXPECT_EQ(f.GetValue(0), -100);
    // Range 156 - (-100) = 256 leaves the ramp unscaled, so position 15 reads 48 and adds the
    // start: -100 + 48 = -52.
    EXPECT_EQ(f.GetValue(15), -52);
    f.CreateFromGainCurve(ramp, 0, 256, 0);
    EXPECT_EQ(f.GetSize(), 0);
}

TEST(DynamicReceptionFunction, MaximumUpToDepth) {
    DynamicReceptionFunction f;
    EXPECT_EQ(f.GetMaxToDistance(1000), 0);
    f.CreateLinear(-5, -1, 5);
    f.SetValue(1, -2);
    // Even when every value is negative the result is 0, the same as for an empty function.
    EXPECT_EQ(f.GetMaxToDistance(250), 0);

    DynamicReceptionFunction g;
    g.CreateLinear(3, 3, 1);
    g.AddLinearSegment(9, 9, 1);
    g.AddLinearSegment(4, 4, 1);
    g.AddLinearSegment(100, 100, 1);
    // Depth 250 stops before the fourth value, whose 100 only counts from 300 on. A depth past the
    // end uses every value, depth 0 reads only the first value, and a negative depth gives 0.
    EXPECT_EQ(g.GetMaxToDistance(250), 9);
    EXPECT_EQ(g.GetMaxToDistance(300), 100);
    EXPECT_EQ(g.GetMaxToDistance(1000000), 100);
    EXPECT_EQ(g.GetMaxToDistance(0), 3);
    EXPECT_EQ(g.GetMaxToDistance(-500), 0);
}

TEST(DynamicReceptionFunction, ValueAccessAndCopies) {
    DynamicReceptionFunction f;
    // Reads out of range are clamped: an empty function reads 0, index -1 reads the first value
    // and 7 the last. Writes out of range, including index 3 on three values, fail instead.
    // Copying from a null pointer gives an empty function.
    EXPECT_EQ(f.GetValue(0), 0);
    EXPECT_FALSE(f.SetValue(0, 1));
    f.CreateLinear(10, 30, 3);
    EXPECT_EQ(f.GetValue(-1), 10);
    EXPECT_EQ(f.GetValue(7), 30);
    EXPECT_TRUE(f.SetValue(2, 5));
    EXPECT_FALSE(f.SetValue(3, 5));

    DynamicReceptionFunction copy(&f);
    EXPECT_EQ(copy.GetValues(), (Values{10, 20, 5}));
    DynamicReceptionFunction empty(static_cast<const DynamicReceptionFunction*>(nullptr));
    EXPECT_EQ(empty.GetSize(), 0);
}

}  // namespace
