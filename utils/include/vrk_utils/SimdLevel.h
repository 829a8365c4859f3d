#pragma once

#include <atomic>
#include <cstdint>

#include "ProcessorFeatures.h"

namespace vrk {

// The instruction sets the SIMD forms of the libraries are written for, in
// rising order: each level includes the ones below it. Every library picks
// its form from one level, so that a forced level reaches all of them alike.
enum class SimdLevel : int32_t { Scalar = 0, Sse = 1, Sse2 = 2, Avx2 = 3, Avx512 = 4 };

// The highest level the processor (and, for AVX2 and AVX-512, the operating
// system) supports; asked once.
inline SimdLevel processorSimdLevel() {
    static const SimdLevel level = [] {
        if (!processorHasCpuid() || !processorHasSse()) {
            return SimdLevel::Scalar;
        }
        if (!processorHasSse2()) {
            return SimdLevel::Sse;
        }
        if (!processorHasAvx2()) {
            return SimdLevel::Sse2;
        }
        return processorHasAvx512() ? SimdLevel::Avx512 : SimdLevel::Avx2;
    }();
    return level;
}

namespace detail {

// The ceiling forced on every dispatch of the process; the highest level
// when nothing is forced. The libraries hide their symbols, but this one is
// a weak definition of default visibility: the dynamic linker binds every
// library's copy (and a program's) to the first one it finds, so that a
// level forced through any of them, or by a test, holds for all. Weak rather
// than inline: the loader would keep a library that defines a unique inline
// object loaded for good, and the libraries must stay unloadable. Constant
// initialisation: no copy runs code at load.
__attribute__((weak, visibility("default"))) std::atomic<int32_t> forcedSimdCeiling{
    static_cast<int32_t>(SimdLevel::Avx512)};

}  // namespace detail

// The ceiling a forced processor type stands for, as the enhancement engine
// and the convolution library take it: 2 no SSE, 3 SSE only, 4 SSE and SSE2
// (with whatever wider the processor has, AVX-512 included), 0 no forcing;
// any other type counts as SSE only.
inline SimdLevel ceilingOfProcessorType(int32_t type) {
    switch (type) {
        case 0:
        case 4:
            return SimdLevel::Avx512;
        case 2:
            return SimdLevel::Scalar;
        default:
            return SimdLevel::Sse;
    }
}

// Holds every dispatch of the process to at most `level`. A level above the
// processor's is capped there when a dispatch asks: no form runs on a
// processor that lacks its instructions. Set while no SIMD form runs.
inline void forceSimdLevel(SimdLevel level) {
    int32_t ceiling = static_cast<int32_t>(level);
    // A value outside the levels is held to the nearest one.
    ceiling = ceiling < 0 ? 0 : ceiling;
    ceiling = ceiling > static_cast<int32_t>(SimdLevel::Avx512)
                  ? static_cast<int32_t>(SimdLevel::Avx512)
                  : ceiling;
    detail::forcedSimdCeiling.store(ceiling, std::memory_order_relaxed);
}

// Lifts the forcing: every dispatch follows the processor again.
inline void releaseSimdLevel() {
    forceSimdLevel(SimdLevel::Avx512);
}

// The level a dispatch uses, given the highest level it has a form for: the
// lowest of that cap, the forced ceiling and the processor's level. Most
// dispatches have forms up to AVX2, hence the default; one with an AVX-512
// form asks with that cap, so that a level forced to AVX2 keeps it out.
inline SimdLevel simdLevel(SimdLevel cap = SimdLevel::Avx2) {
    const int32_t forced = detail::forcedSimdCeiling.load(std::memory_order_relaxed);
    int32_t level = static_cast<int32_t>(processorSimdLevel());
    level = forced < level ? forced : level;
    level = static_cast<int32_t>(cap) < level ? static_cast<int32_t>(cap) : level;
    return static_cast<SimdLevel>(level);
}

}  // namespace vrk
