#pragma once

#include <cstdint>

#include "ConvWorkDescriptor.h"

// The work of one float-path filter: every row that the descriptor counts,
// into its plane (floats with 0.0 margins, or integers truncated toward zero
// with the margins left as they are) and/or its own positions of the shared
// area. -1, writing nothing, for a side the path has no code for or when its
// row buffer cannot be had.
int32_t Conv_float_worker(const ConvWorkDescriptor& descriptor, float scale);

// One float worker's part of a convolution, on whichever thread takes it:
// runs Conv_float_worker with the session's scale and records the result in
// the status word.
void float_filter(ConvWorkDescriptor* descriptor);
