/*
 * Builds the W filter's kernel sets. For each side it makes a cosine-squared weighted disc and a
 * flat disc in 16-bit fixed point, pairs them with two 3 x 3 identity kernels, and hands the four
 * to the convolution library. The discs are built on first use into one function-local static
 * table, so the addresses given to the library stay valid. QZ_WOverlap derives the reach a set
 * needs.
 */
#include "WKernels.h"

#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

struct WSetEntry {
    const char* name;
    int32_t side;
    float weightSum;
    float discCount;
};

// How weightSum and discCount follow the disc, for example: w3 sums 1 + 4 x 0.5 + 4 x cos^2(pi
// sqrt2 / 4) ≈ 3.7885, with all 9 elements within radius 2. In w7 the four corners, at distance
// sqrt18 > 4, are left out, giving 49 - 4 = 45.
constexpr std::array<WSetEntry, 6> kWSets{{
    {"w3", 3, 3.78854f, 9.0f},
    {"w5", 5, 8.4243f, 25.0f},
    {"w7", 7, 14.9642f, 45.0f},
    {"w9", 9, 23.3653f, 69.0f},
    {"w11", 11, 33.6339f, 109.0f},
    {"w15", 15, 59.7895f, 193.0f},
}};

constexpr int16_t kOne = 32767;

struct WKernels {
    std::vector<int16_t> weighted;
    std::vector<int16_t> flat;
};

// The discs of side n: elements closer to the centre than (n + 1) / 2 hold
// 32767 cos^2(pi r / (n + 1)) (weighted, integer part) and 32767 (flat).
WKernels buildKernels(int32_t n) {
    WKernels k{std::vector<int16_t>(static_cast<std::size_t>(n) * n, 0),
               std::vector<int16_t>(static_cast<std::size_t>(n) * n, 0)};
    const double radius = (n + 1) / 2.0;
    const int32_t centre = n / 2;
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            const double r =
                std::hypot(static_cast<double>(y - centre), static_cast<double>(x - centre));
            if (r < radius) {
                const double c = std::cos(std::numbers::pi * r / (n + 1));
                // The product is truncated: in w3 the centre holds 32767 and its four neighbours,
                // at r = 1, hold 16383.
                k.weighted[y * n + x] = static_cast<int16_t>(kOne * (c * c));
                k.flat[y * n + x] = kOne;
            }
        }
    }
    return k;
}

const std::array<WKernels, kWSets.size()>& builtKernels() {
    // The lambda runs once, on the first call; C++ makes this static initialisation thread-safe.
    static const std::array<WKernels, kWSets.size()> kernels = [] {
        std::array<WKernels, kWSets.size()> built;
        for (std::size_t i = 0; i < kWSets.size(); ++i) {
            built[i] = buildKernels(kWSets[i].side);
        }
        return built;
    }();
    return kernels;
}

constexpr std::array<int16_t, 9> kIdentity{0, 0, 0, 0, kOne, 0, 0, 0, 0};

}  // namespace

// A null name takes the end iterator and fails like an unknown one; type is unused.
int32_t QZ_LoadWKernels(const char* name, [[maybe_unused]] int32_t type, QZ_WKernelSet& set) {
    const auto* entry =
        name == nullptr ? kWSets.end()
                        : std::find_if(kWSets.begin(), kWSets.end(), [name](const WSetEntry& e) {
                              return std::strcmp(e.name, name) == 0;
                          });
    if (entry != kWSets.end()) {
        const WKernels& k = builtKernels()[static_cast<std::size_t>(entry - kWSets.begin())];
        // set is filled before the load, so it holds the named set even when the library refuses
        // it and 21 is returned.
        set = QZ_WKernelSet{{k.weighted.data(), k.flat.data(), kIdentity.data(), kIdentity.data()},
                            {entry->side, entry->side, 3, 3},
                            entry->weightSum,
                            entry->discCount};
        if (Conv_kernels_load(32, 1, set.kernels, set.sides, 4, 10) == 0) {
            return vrk::qz::kSuccess;
        }
    }
    QZ_LogMessage("QZ_LoadWKernels", "Failed loading filters into convolver");
    return vrk::qz::kInvalidFilter;
}

int32_t QZ_WOverlap(const QZ_WKernelSet& set) {
    const int32_t largest = *std::max_element(std::begin(set.sides), std::end(set.sides));
    // Example: sides 7, 7, 3, 3 give 3.
    return largest > 0 ? largest / 2 : -1;
}
