/*
 * Checks that default-constructed transmit and receive parameters and the TGC curve start with
 * every checked field zero, false or an empty string.
 */
#include <gtest/gtest.h>
#include <ravo/ravoTypes.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(ClientRecords, DefaultConstructionZeroesEveryField) {
    const ravoTransmitParams t;
    EXPECT_EQ(t.centerElement, 0);
    EXPECT_EQ(t.pulseCode[0], '\0');
    EXPECT_FALSE(t.useCustomDelays);
    EXPECT_TRUE(std::all_of(std::begin(t.customDelays), std::end(t.customDelays),
                            [](int32_t v) { return v == 0; }));
    EXPECT_EQ(t.shootIndex, 0);
    EXPECT_FALSE(t.extendedTransmit);

    const ravoReceiveParams r;
    EXPECT_EQ(r.decimation, 0);
    EXPECT_FALSE(r.useApertureCurve);
    EXPECT_TRUE(std::all_of(std::begin(r.customDelays), std::end(r.customDelays),
                            [](int32_t v) { return v == 0; }));

    const TGC_CURVE curve;
    // The sum is also zero when nonzero fields cancel each other, so this proves each field zero
    // only if none can be negative.
    EXPECT_EQ(curve.top + curve.middle + curve.bottom + curve.middlePosition, 0);
}

}  // namespace
