#pragma once

#include <cstdint>

#include "ConvWorkDescriptor.h"

// The work of one float-path filter: every row that the descriptor counts,
// into its plane (floats with 0.0 margins, or integers truncated toward zero
// with the margins left as they are) and/or its own positions of the shared
// area. -1, writing nothing, for a side the path has no code for or when its
// row buffer cannot be had.
int32_t Conv_float_worker(const ConvWorkDescriptor& descriptor, float scale);

// Rows firstRow .. endRow - 1 of what Conv_float_worker computes, with the
// same bits: every output row depends on the staged input alone, so a
// filter's rows may be cut into bands computed by different threads.
namespace vrk::conv {
int32_t floatWorkerRows(const ConvWorkDescriptor& descriptor, float scale, int32_t firstRow,
                        int32_t endRow);
}  // namespace vrk::conv

// One band of a float filter's rows, on whichever thread takes it, with the
// session's scale: 0, or -1 when the filter cannot be computed.
int32_t float_filter(const ConvWorkDescriptor* descriptor, int32_t firstRow, int32_t endRow);
