#pragma once

namespace vrk::driver {

// The words a DDR memory's test patterns read back when the clock phase is
// good: patterns 4 and 5 repeat four words per memory, patterns 6 and 7 count
// from 0 to 31.
inline int phasePatternWord(int memory, int index) {
    static constexpr int kWords[2][4] = {{0x55, 0xF0, 0xAA, 0x0F}, {0xAA, 0x1F0, 0x55, 0x1F}};
    return kWords[memory][index % 4];
}

inline constexpr int kPhaseWordsPerPattern = 32;

}  // namespace vrk::driver
