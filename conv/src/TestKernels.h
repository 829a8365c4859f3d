#pragma once

#include <cstdint>

// Synthetic test kernels "kern1" to "kern15": side x side values 1, 2, 3, ...
// row after row (side 3 for kern1 and kern3, else the number). Every cell
// gets the same read-only ramp of its side, built once per process, so that
// repeated selections allocate nothing.

namespace vrk::conv {
// Side of a test-kernel name, or 0 when the name is not one.
int32_t testKernelSide(const char* name);
}  // namespace vrk::conv

// Fills cells 0..count-1 with the ramp of the name's side and stores the side;
// -1 (nothing written) when the name is not a test-kernel name.
int32_t Conv_build_test_kernels(const char* name, const int16_t** cells, int32_t* side,
                                int32_t count);
