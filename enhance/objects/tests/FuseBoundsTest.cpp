// Bounds that hold no range (min >= max) clip a FUSE entry's result as little
// as any other kind's: not at all.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ObjectTestSupport.h"

namespace {

using FuseBoundsTest = vrk::qz::testing::ObjectTest;

// Both bands of the FUSE set are the identity sample with all three algorithm names switched to
// "stdtrq", so the result differs from the input and spans a wide range of values.
TEST_F(FuseBoundsTest, BoundsWithoutARangeClipNothing) {
    constexpr int16_t kSide = 48;
    fusebandPars band{};
    ASSERT_EQ(QZ_ReadParametersFastEnh(
                  (vrk::qz::testing::kFilterDir + "/fastenh_identity.txt").c_str(), &band),
              0);
    for (char* algo : {band.oriAlgo, band.preAlgo, band.enhAlgo}) {
        std::strcpy(algo, "stdtrq");
    }
    QZ_FUSEPar fuse{};
    fuse.id = 7;
    fuse.flags = 3;
    fuse.reduceSigma = 1.0f;
    fuse.downSamplFactor = 2.0f;
    fuse.gain = 1.0f;
    fuse.bandA = band;
    fuse.bandB = band;
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    std::mt19937 random(7u);
    std::vector<uint8_t> image(static_cast<size_t>(kSide) * kSide);
    for (uint8_t& pixel : image) {
        pixel = static_cast<uint8_t>(random());
    }
    auto enhance = [&](int32_t min, int32_t max) {
        std::vector<uint8_t> out(image.size(), 0);
        EXPECT_EQ(
            QZ_IEObjectEnhance(m_object, image.data(), out.data(), 0, kSide, kSide, min, max, 0, 0),
            0);
        return out;
    };
    // Bounds of 0 and 0 hold no range, so this result is the reference that every range-less pair
    // must match exactly.
    const std::vector<uint8_t> unbounded = enhance(0, 0);
    // The reference must reach below 100 and above 200, or the checks below could not tell a clip
    // to 100..200 from none.
    ASSERT_LT(*std::min_element(unbounded.begin(), unbounded.end()), 100);
    ASSERT_GT(*std::max_element(unbounded.begin(), unbounded.end()), 200);
    struct Bounds {
        int32_t min;
        int32_t max;
    };
    // Each pair has min >= max (200 > 100, 100 = 100, 50 > 10), and each must give the reference
    // byte for byte.
    for (const Bounds& b : {Bounds{200, 100}, Bounds{100, 100}, Bounds{50, 10}}) {
        SCOPED_TRACE(testing::Message() << "min " << b.min << ", max " << b.max);
        EXPECT_EQ(enhance(b.min, b.max), unbounded);
    }
    // A real range does clip: the extremes land exactly on 100 and 200.
    const std::vector<uint8_t> clipped = enhance(100, 200);
    EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), 100);
    EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 200);
}

}  // namespace
