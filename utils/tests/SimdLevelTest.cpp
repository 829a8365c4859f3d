#include <gtest/gtest.h>
#include <vrk_utils/SimdLevel.h>

#include <algorithm>

namespace {

using vrk::SimdLevel;

constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Sse, SimdLevel::Sse2,
                                 SimdLevel::Avx2, SimdLevel::Avx512};

SimdLevel lower(SimdLevel a, SimdLevel b) {
    return std::min(a, b);
}

// Every case leaves the process following the processor again.
class SimdLevelTest : public ::testing::Test {
  protected:
    void TearDown() override { vrk::releaseSimdLevel(); }
};

TEST_F(SimdLevelTest, ProcessorLevelMatchesTheCompilersProbe) {
    // Every x86-64 processor has SSE2; AVX2 and AVX-512 as the compiler's own
    // check says.
    const SimdLevel expected = __builtin_cpu_supports("avx512f") != 0 ? SimdLevel::Avx512
                               : __builtin_cpu_supports("avx2") != 0  ? SimdLevel::Avx2
                                                                      : SimdLevel::Sse2;
    EXPECT_EQ(vrk::processorSimdLevel(), expected);
    EXPECT_EQ(vrk::simdLevel(SimdLevel::Avx512), expected) << "nothing forced";
    EXPECT_EQ(vrk::simdLevel(), lower(expected, SimdLevel::Avx2)) << "the default cap";
}

// A forced level at or below the processor's is obeyed; a cap below it
// lowers the answer further, one above it does not raise it.
TEST_F(SimdLevelTest, ForcedLevelIsObeyedUnderEveryCap) {
    for (const SimdLevel forced : kLevels) {
        if (forced > vrk::processorSimdLevel()) {
            continue;
        }
        vrk::forceSimdLevel(forced);
        for (const SimdLevel cap : kLevels) {
            EXPECT_EQ(vrk::simdLevel(cap), lower(forced, cap))
                << static_cast<int>(forced) << " under cap " << static_cast<int>(cap);
        }
    }
}

// No forcing lifts a dispatch above what the processor has, and a value
// outside the levels is held to the nearest one.
TEST_F(SimdLevelTest, ForcedLevelIsCappedAtTheProcessor) {
    const SimdLevel processor = vrk::processorSimdLevel();
    struct Case {
        int32_t forced;
        SimdLevel expected;
    };
    for (const Case& c : {Case{static_cast<int32_t>(SimdLevel::Avx512), processor},
                          Case{7, processor}, Case{-1, SimdLevel::Scalar}}) {
        vrk::forceSimdLevel(static_cast<SimdLevel>(c.forced));
        EXPECT_EQ(vrk::simdLevel(SimdLevel::Avx512), c.expected) << c.forced;
    }
}

TEST_F(SimdLevelTest, ReleaseReturnsToTheProcessor) {
    vrk::forceSimdLevel(SimdLevel::Scalar);
    ASSERT_EQ(vrk::simdLevel(), SimdLevel::Scalar);
    vrk::releaseSimdLevel();
    EXPECT_EQ(vrk::simdLevel(SimdLevel::Avx512), vrk::processorSimdLevel());
    EXPECT_EQ(vrk::simdLevel(SimdLevel::Sse), lower(SimdLevel::Sse, vrk::processorSimdLevel()));
}

}  // namespace
