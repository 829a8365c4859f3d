#pragma once

#include <atomic>
#include <cstdint>

#include "ProcessorFeatures.h"

namespace vrk {

// The instruction sets the SIMD forms of the libraries are written for, in
// rising order: each level includes the ones below it. Every library picks
// its form from one level, so that a forced level reaches all of them alike.
enum class SimdLevel : int32_t { Scalar = 0, Sse = 1, Sse2 = 2, Avx2 = 3 };

// The highest level the processor (and, for AVX2, the operating system)
// supports; asked once.
inline SimdLevel processorSimdLevel() {
    static const SimdLevel level = [] {
        if (!processorHasCpuid() || !processorHasSse()) {
            return SimdLevel::Scalar;
        }
        if (!processorHasSse2()) {
            return SimdLevel::Sse;
        }
        return processorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Sse2;
    }();
    return level;
}

namespace detail {

// The ceiling forced on every dispatch of the process; the highest level
// when nothing is forced. The libraries hide their symbols, but default
// visibility makes the dynamic linker bind every library's copy of this
// inline variable to one object, so that a level forced through any of them
// (or by a test) holds for all.
inline std::atomic<int32_t> forcedSimdCeiling
    __attribute__((visibility("default"))){static_cast<int32_t>(SimdLevel::Avx2)};

}  // namespace detail

// Holds every dispatch of the process to at most `level`. A level above the
// processor's is capped there when a dispatch asks: no form runs on a
// processor that lacks its instructions. Set while no SIMD form runs.
inline void forceSimdLevel(SimdLevel level) {
    int32_t ceiling = static_cast<int32_t>(level);
    // A value outside the levels is held to the nearest one.
    ceiling = ceiling < 0 ? 0 : ceiling;
    ceiling = ceiling > static_cast<int32_t>(SimdLevel::Avx2)
                  ? static_cast<int32_t>(SimdLevel::Avx2)
                  : ceiling;
    detail::forcedSimdCeiling.store(ceiling, std::memory_order_relaxed);
}

// Lifts the forcing: every dispatch follows the processor again.
inline void releaseSimdLevel() {
    forceSimdLevel(SimdLevel::Avx2);
}

// The level a dispatch uses, given the highest level it has a form for: the
// lowest of that cap, the forced ceiling and the processor's level.
inline SimdLevel simdLevel(SimdLevel cap = SimdLevel::Avx2) {
    const int32_t forced = detail::forcedSimdCeiling.load(std::memory_order_relaxed);
    int32_t level = static_cast<int32_t>(processorSimdLevel());
    level = forced < level ? forced : level;
    level = static_cast<int32_t>(cap) < level ? static_cast<int32_t>(cap) : level;
    return static_cast<SimdLevel>(level);
}

}  // namespace vrk
