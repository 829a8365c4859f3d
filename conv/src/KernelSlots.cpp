/*
 * Points consecutive slots of the shared kernel table at kernels the caller owns, together with
 * their sides; only the pointers are stored, never the coefficients.
 */
#include <qzqavconv/KernelQueries.h>

#include "ConvState.h"

namespace {
constexpr int32_t kLoadCheck = 10;
}  // namespace

extern "C" int32_t Conv_kernels_load(int32_t first, int32_t kind, const int16_t* const* kernels,
                                     const int32_t* sides, int32_t count, int32_t check) {
    if (check != kLoadCheck) {
        return -1;
    }
    int32_t slot = 0;
    if (kind == 0) {
        slot = first;
    } else if (kind == 1) {
        // Kind 1 halves the index, so first 5 gives slot 2.
        slot = first >> 1;
    } else {
        return -1;
    }
    // A zero or negative count succeeds before the pointers or the range are checked.
    if (count < 1) {
        return 0;
    }
    // The table holds 32 slots; a range reaching past either end would write
    // outside it.
    if (kernels == nullptr || sides == nullptr || slot < 0 || slot >= kKernelSlotCount ||
        count > kKernelSlotCount - slot) {
        return -1;
    }
    KernelSlot* slots = convState().slots;
    for (int32_t i = 0; i < count; ++i) {
        slots[slot + i].coefficients = kernels[i];
        slots[slot + i].side = sides[i];
    }
    return 0;
}
