#pragma once

#include <array>

namespace vrk::driver {

// The VCA levels of the 32 receive channels in CW Doppler: each channel's
// value (in units of `step`) picks one of the levels 0 to 9, and within each
// group of eight channels the channels whose value lies near a level
// boundary are moved so that no level holds more channels than
// maxPerLevel allows (at most three balancing passes per group).
class VcaBalancing {
  public:
    static constexpr int kChannels = 32;
    static constexpr int kGroup = 8;
    static constexpr int kLevels = 10;

    // False for a step below 1 (or not a number) or no channel values. A
    // null maxPerLevel means no level has a limit.
    static bool assignLevels(const double* values, double step, const int* maxPerLevel,
                             std::array<int, kChannels>& levels);

    // The ten programming words of half h (0: channels 0-15, 1: 16-31): the
    // control word, four words of two 4-bit levels (odd channel high), the
    // control word again, four more.
    static std::array<int, 10> halfWords(const std::array<int, kChannels>& levels, int half);
};

}  // namespace vrk::driver
