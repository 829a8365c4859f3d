/*
 * Builds the synthetic test kernels. A fixed table maps each name to a side, and every selection
 * receives pointers into a single shared ramp for that side, built on first use.
 */
#include "TestKernels.h"

#include <array>
#include <cstring>

namespace {

constexpr int32_t kLargestSide = 15;

struct TestKernelName {
    const char* name;
    int32_t side;
};

constexpr TestKernelName kTestKernelNames[] = {
    {"kern1", 3}, {"kern3", 3},   {"kern5", 5},   {"kern7", 7},
    {"kern9", 9}, {"kern11", 11}, {"kern13", 13}, {"kern15", 15},
};

// One ramp per side, each laid out with its own pitch.
using Ramp = std::array<int16_t, kLargestSide * kLargestSide>;

const Ramp& rampOfSide(int32_t side) {
    // Built once by a static initialiser, which the language makes thread-safe. Index 0 stays all
    // zeros, and ramp n fills only its first n x n entries; side 3, for example, holds 1 to 9
    // followed by zeros.
    static const std::array<Ramp, kLargestSide + 1> ramps = [] {
        std::array<Ramp, kLargestSide + 1> all{};
        for (int32_t n = 1; n <= kLargestSide; ++n) {
            for (int32_t i = 0; i < n * n; ++i) {
                all[n][i] = static_cast<int16_t>(i + 1);
            }
        }
        return all;
    }();
    return ramps[side];
}

}  // namespace

namespace vrk::conv {

int32_t testKernelSide(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    for (const TestKernelName& entry : kTestKernelNames) {
        // Matching is exact and case-sensitive, so "KERN5" is not a test-kernel name.
        if (std::strcmp(entry.name, name) == 0) {
            return entry.side;
        }
    }
    return 0;
}

}  // namespace vrk::conv

int32_t Conv_build_test_kernels(const char* name, const int16_t** cells, int32_t* side,
                                int32_t count) {
    const int32_t n = vrk::conv::testKernelSide(name);
    if (n == 0) {
        return -1;
    }
    *side = n;
    const int16_t* ramp = rampOfSide(n).data();
    for (int32_t i = 0; i < count; ++i) {
        cells[i] = ramp;
    }
    return 0;
}
