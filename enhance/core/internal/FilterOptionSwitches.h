#pragma once

#include <atomic>
#include <cstdint>

namespace vrk::qz {

// Diagnostics and option masks taken from the option letters of a restore's
// filter names. Process-wide: tile workers read them while the per-tile
// decode may switch the diagnostics on, so they are atomics; they are no
// synchronisation between callers.
struct FilterOptionSwitches {
    std::atomic<int32_t> verbose{0};       // letter U: traces on standard output
    std::atomic<int32_t> bufferDump{0};    // letter V: buffer geometry dumps
    std::atomic<int32_t> printOptions{0};  // letter W: print the option masks
    std::atomic<int32_t> oriOptions{0};
    std::atomic<int32_t> preOptions{0};
    std::atomic<int32_t> enhOptions{0};
};

FilterOptionSwitches& filterOptionSwitches();

inline bool verboseTraces() {
    return filterOptionSwitches().verbose.load() != 0;
}
inline bool bufferDumps() {
    return filterOptionSwitches().bufferDump.load() != 0;
}

}  // namespace vrk::qz
