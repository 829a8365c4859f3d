/*
 * Checks the functions that turn a client's transmit and receive records into shoot, focus and
 * line-option records. The tests cover the line type each data format selects, the fields copied
 * unchanged, and the aperture halved with truncation toward zero. They also cover delay and mask
 * pointers that are passed on only when their flag is set, and the pulse code cut at 95
 * characters. Last, they check how boundReceiveDelays swaps in a zero-padded copy when a focus
 * record would read more delays than the receive record holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "LineRecordTranslation.h"

using namespace vrk::sdk;

namespace {

TEST(LineRecordTranslation, DataFormatsSelectLineTypes) {
    const struct {
        int32_t format;
        int32_t lineType;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(lineTypeOf(static_cast<ravoDataFormat>(c.format)), c.lineType) << c.format;
    }
}

TEST(LineRecordTranslation, TransmitBecomesAShootRecord) {
    ravoTransmitParams t;
    t.centerElement = 635;
    t.aperture = 65;
    t.focusDistance = 30000;
    t.angle = -1500;
    t.frequency = 5000000;
    std::strcpy(t.pulseCode, "+-+-");
    t.soundSpeed = 1540;
    t.customDelays[0] = 17;
    t.elementMask[0] = 1;
    t.shootIndex = 4;

    // The custom delays and element mask are filled in, but their flags are left unset, so none of
    // them should reach the shoot record.
    shootInfo shoot = translateTransmit(t);
    EXPECT_EQ(shoot.key, 0);
    EXPECT_EQ(shoot.centerElement, 635);
    EXPECT_EQ(shoot.aperture, 32) << "half the aperture, truncated";
    EXPECT_EQ(shoot.focusDistance, 30000);
    EXPECT_EQ(shoot.angle, -1500);
    EXPECT_EQ(shoot.frequency, 5000000);
    EXPECT_EQ(shoot.soundSpeed, 1540);
    EXPECT_STREQ(shoot.pulseCode, "+-+-");
    EXPECT_EQ(shoot.adjustedDelay, 0);
    EXPECT_EQ(shoot.zeroDelayPairs, 0);
    EXPECT_EQ(shoot.customDelays, nullptr) << "delays given but not asked for";
    EXPECT_EQ(shoot.elementEnables, nullptr);

    t.aperture = -3;
    t.useCustomDelays = true;
    t.useElementMask = true;
    shoot = translateTransmit(t);
    EXPECT_EQ(shoot.aperture, -1) << "truncated toward zero";
    // With the flag set, the shoot record points into the transmit record's own array, so it is
    // only usable while that record lives.
    EXPECT_EQ(shoot.customDelays, t.customDelays);
    EXPECT_EQ(shoot.elementEnables, t.elementMask);
}

TEST(LineRecordTranslation, UnterminatedPulseCodeIsCutAt95Characters) {
    ravoTransmitParams t;
    // Every byte is '+' and there is no terminator, so the copy has to stop on its own; the shoot
    // record keeps 95 characters.
    std::memset(t.pulseCode, '+', sizeof t.pulseCode);
    const shootInfo shoot = translateTransmit(t);
    EXPECT_EQ(std::strlen(shoot.pulseCode), 95u);
}

TEST(LineRecordTranslation, FlagsAreAnyNonZeroByte) {
    ravoReceiveParams r;
    const unsigned char two = 2;
    // The byte 2 is written straight into the bool, so the check shows that flagSet tests for any
    // non-zero byte rather than for exactly 1.
    std::memcpy(&r.useCustomDelays, &two, 1);
    EXPECT_TRUE(flagSet(r.useCustomDelays));
    EXPECT_EQ(translateReceive(r).customDelays, r.customDelays);
}

TEST(LineRecordTranslation, ReceiveBecomesAFocusRecord) {
    ravoReceiveParams r;
    r.centerElement = 640;
    r.aperture = 65;
    r.angle = 2000;
    r.curveDepth = 40000;
    r.acquisitionDepth = 60000;
    r.soundSpeed = 1480;
    r.useApertureCurve = true;
    r.customDelays[3] = 9;
    r.focusIndex = 2;

    focusInfo focus = translateReceive(r);
    EXPECT_EQ(focus.key, 0);
    EXPECT_EQ(focus.centerElement, 640);
    EXPECT_EQ(focus.aperture, 32);
    EXPECT_EQ(focus.angle, 2000);
    EXPECT_EQ(focus.soundSpeed, 1480);
    EXPECT_EQ(focus.focusDistance, 0) << "the focus table reads 0 as the probe's maximum";
    EXPECT_EQ(focus.channels, 0);
    EXPECT_EQ(focus.reuseAddress, 0);
    // useApertureCurve is set, yet no curve pointer is passed here; that flag travels in the line
    // options instead.
    EXPECT_EQ(focus.apertureCurve, nullptr);
    EXPECT_EQ(focus.customDelays, nullptr);

    r.aperture = -3;
    r.useCustomDelays = true;
    focus = translateReceive(r);
    EXPECT_EQ(focus.aperture, -1);
    EXPECT_EQ(focus.customDelays, r.customDelays);
}

TEST(LineRecordTranslation, ReceiveDelaysAreNeverReadPastTheRecord) {
    ravoReceiveParams r;
    for (int i = 0; i < 64; ++i) {
        r.customDelays[i] = 100 + i;
    }
    r.useCustomDelays = true;
    // Half apertures up to 31 read at most the record's 64 delays.
    for (int aperture : {-3, 0, 62, 63}) {
        r.aperture = aperture;
        focusInfo focus = translateReceive(r);
        std::vector<int32_t> wider;
        boundReceiveDelays(focus, wider);
        EXPECT_EQ(focus.customDelays, r.customDelays) << aperture;
        EXPECT_TRUE(wider.empty()) << aperture;
    }
    const struct {
        int32_t aperture;
        size_t read;
    } wide[] = {{64, 66}, {65, 66}, {100, 102}};
    for (const auto& c : wide) {
        r.aperture = c.aperture;
        focusInfo focus = translateReceive(r);
        std::vector<int32_t> wider;
        boundReceiveDelays(focus, wider);
        ASSERT_EQ(wider.size(), c.read) << c.aperture;
        // After the call, the focus record points into `wider`, so that vector has to outlive any
        // use of the record.
        EXPECT_EQ(focus.customDelays, wider.data()) << c.aperture;
        EXPECT_TRUE(std::equal(r.customDelays, r.customDelays + 64, wider.begin()));
        EXPECT_TRUE(std::all_of(wider.begin() + 64, wider.end(), [](int32_t d) { return d == 0; }));
    }
    // Without custom delays nothing is read.
    r.useCustomDelays = false;
    focusInfo focus = translateReceive(r);
    std::vector<int32_t> wider;
    boundReceiveDelays(focus, wider);
    EXPECT_EQ(focus.customDelays, nullptr);
    EXPECT_TRUE(wider.empty());
}

TEST(LineRecordTranslation, LineOptionsComeFromBothRecords) {
    ravoTransmitParams t;
    // A shoot index of -1 and an all-ones low channel mask pass through unchanged, with no range
    // check.
    t.shootIndex = -1;
    t.extendedTransmit = true;
    ravoReceiveParams r;
    r.focusIndex = 3;
    r.curveDepth = 40000;
    r.acquisitionDepth = 60000;
    r.extraDepth = 5000;
    r.lateralGain = 12;
    r.channelMaskLow = -1;
    r.channelMaskHigh = 0x0F0F0F0F;
    r.useApertureCurve = true;
    r.decimation = 2;
    r.soundSpeed = 1540;
    r.lineDuration = 100000;
    r.tgcIndex = 1;

    // Only shootIndex and extendedTransmit come from the transmit record; every other option
    // checked here comes from the receive record.
    const customSequenceInfo o = translateLineOptions(t, r);
    EXPECT_EQ(o.shootIndex, -1);
    EXPECT_EQ(o.focusIndex, 3);
    EXPECT_EQ(o.curveDepth, 40000);
    EXPECT_EQ(o.acquisitionDepth, 60000);
    EXPECT_EQ(o.extraDepth, 5000);
    EXPECT_EQ(o.lateralGain, 12);
    EXPECT_EQ(o.channelMaskLow, -1);
    EXPECT_EQ(o.channelMaskHigh, 0x0F0F0F0F);
    EXPECT_TRUE(o.useApertureCurve);
    EXPECT_EQ(o.decimation, 2);
    EXPECT_EQ(o.soundSpeed, 1540);
    EXPECT_EQ(o.lineDuration, 100000);
    EXPECT_EQ(o.tgcIndex, 1);
    EXPECT_TRUE(o.extendedTransmit);
}

}  // namespace
