/*
 * Turns the 32 CW channel values into VCA levels and packs them into programming words.
 * assignLevels works on one group of eight channels at a time. It splits each value by the step
 * into a base level and a remainder, and compares the remainder with per-level thresholds. When a
 * level goes over its limit, the thresholds are widened and the group is assigned again, for at
 * most three passes. halfWords then reads the finished levels, sixteen channels per call.
 */
#include "VcaBalancing.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vrk::driver {
namespace {

// Each balancing pass recomputes the whole group, so this bounds how often a group is assigned.
constexpr int kPasses = 3;
// Threshold shift in the same units as the remainders, applied each time a level is over its
// limit.
constexpr int kThresholdMove = 7;
// The word that opens each five-word part of a half.
constexpr int kCwControlWord = 0x43;

// A channel value as a whole number of the board's units; what an int
// cannot hold is pinned to its ends.
int truncated(double value) {
    // NaN is tested first because every comparison with it is false, so it would otherwise reach
    // the cast, which is undefined for NaN.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace

bool VcaBalancing::assignLevels(const double* values, double step, const int* maxPerLevel,
                                std::array<int, kChannels>& levels) {
    if (values == nullptr || !(step >= 1.0) || step >= static_cast<double>(INT_MAX)) {
        return false;
    }
    const int unit = static_cast<int>(step);
    const int half = static_cast<int>(step * 0.5);
    for (int group = 0; group < kChannels; group += kGroup) {
        int lower[kLevels];
        int upper[kLevels];
        // With both thresholds at half a step, no remainder falls between them. A remainder up to
        // half a step keeps the base level and any larger one moves up.
        std::fill(std::begin(lower), std::end(lower), half);
        std::fill(std::begin(upper), std::end(upper), half);
        for (int pass = 0; pass < kPasses; ++pass) {
            int counts[kLevels] = {};
            for (int c = group; c < group + kGroup; ++c) {
                const int x = truncated(values[c]);
                // Levels beyond the table's ten are held at its ends. The
                // quotient is held first: with a step below 2 a value pinned
                // at INT_MAX is its own quotient, with no room for the + 1.
                const int level = std::clamp(x / unit, -1, kLevels - 2) + 1;
                // Example with step 100: 437 has quotient 4, so base level 5, and remainder 37,
                // which stays at 5. 480 has remainder 80 and goes to 6. Division truncates toward
                // zero, so -30 gets level 1 with remainder -30 and stays there.
                const int remainder = x % unit;
                int chosen = level;
                if (remainder <= lower[level]) {
                    chosen = level;
                } else if (remainder >= upper[level]) {
                    chosen = std::min(level + 1, kLevels - 1);
                } else if (level < kLevels - 1) {
                    // Only a remainder inside a band opened by widened thresholds gets here. It
                    // goes to whichever level holds fewer of this pass's channels so far, and to
                    // the higher one on a tie.
                    chosen = counts[level] < counts[level + 1] ? level : level + 1;
                }
                ++counts[chosen];
                levels[c] = chosen;
            }
            bool moved = false;
            // An overfull level raises its own upper threshold and lowers the next level's lower
            // one, which opens a balancing band on each side. With a null maxPerLevel the loop
            // never runs.
            for (int k = 0; k < kLevels && maxPerLevel != nullptr; ++k) {
                if (counts[k] > maxPerLevel[k]) {
                    if (k + 1 < kLevels) {
                        lower[k + 1] -= kThresholdMove;
                    }
                    upper[k] += kThresholdMove;
                    moved = true;
                }
            }
            // A pass with no change is final. Otherwise the group is assigned again from scratch,
            // and the third pass stands even if a level still exceeds its limit.
            if (!moved) {
                break;
            }
        }
    }
    return true;
}

std::array<int, 10> VcaBalancing::halfWords(const std::array<int, kChannels>& levels, int half) {
    std::array<int, 10> words{};
    const int first = 16 * half;
    for (int part = 0; part < 2; ++part) {
        words[5 * part] = kCwControlWord;
        for (int w = 0; w < 4; ++w) {
            const int even = first + 8 * part + 2 * w;
            // Example: level 3 on channel 0 and level 7 on channel 1 give 0x73. Four bits hold
            // every level from 0 to 9.
            words[5 * part + 1 + w] = (levels[even + 1] & 0x0F) << 4 | (levels[even] & 0x0F);
        }
    }
    return words;
}

}  // namespace vrk::driver
