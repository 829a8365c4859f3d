#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <vector>

namespace {

// The reduction and expansion by 2 or 3 through the shared library, as a
// client links them: a plane a + b r + c col is reproduced where no edge is
// near (the taps sum to 1 and are symmetric; the expansion's weights sum to
// 1 and interpolate a plane exactly; by 3, large row 3i + 1 takes t of
// small row i).
TEST(BandOperationsPublic, ReduceAndExpandByTwoAndThreeAreExported) {
    constexpr int32_t kHgh = 31;
    constexpr int32_t kWid = 26;
    std::vector<float> large(kHgh * kWid);
    for (int32_t r = 0; r < kHgh; ++r) {
        for (int32_t c = 0; c < kWid; ++c) {
            large[r * kWid + c] = 100.0f + 2.0f * r + 0.5f * c;
        }
    }
    for (int32_t factor : {2, 3}) {
        int32_t smallHgh = 0;
        int32_t smallWid = 0;
        QZ_ReducedSize(kHgh, kWid, factor, &smallHgh, &smallWid);
        std::vector<float> small(static_cast<size_t>(smallHgh) * smallWid);
        ASSERT_EQ(QZ_ResampleDownX23(large.data(), small.data(), kHgh, kWid, smallHgh, smallWid,
                                     QZ_IM_EL_FLT, factor, 1.0f),
                  0);
        // Small sample (m, n) lies on large sample (factor m, factor n).
        EXPECT_FLOAT_EQ(small[3 * smallWid + 3], large[3 * factor * kWid + 3 * factor]) << factor;
        std::vector<float> back(large.size(), -1.0f);
        ASSERT_EQ(QZ_ResampleUpX23(small.data(), back.data(), smallHgh, smallWid, kHgh, kWid,
                                   QZ_IM_EL_FLT, factor, 0.0625f, 2.0f / 3.0f),
                  0);
        for (int32_t r = 2 * factor; r < kHgh - 3 * factor; ++r) {
            for (int32_t c = 2 * factor; c < kWid - 3 * factor; ++c) {
                EXPECT_NEAR(back[r * kWid + c], large[r * kWid + c], 1e-3)
                    << factor << ": " << r << "," << c;
            }
        }
    }
}

}  // namespace
