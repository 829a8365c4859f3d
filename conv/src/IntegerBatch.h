#pragma once

#include <cstdint>
#include <functional>

#include "ConvWorkDescriptor.h"

namespace vrk::conv {

// Runs filter(i) for each of the count filter indices, on the caller and on
// free pool threads, one filter per claim; returns when all are done. Each
// filter writes only its own plane (and its own elements of a shared area),
// so which thread computes it changes nothing. A job too small to repay
// waking threads runs on the caller alone.
void runIntegerBatch(const ConvWorkDescriptor* descriptors, const int32_t* filters, int32_t count,
                     const std::function<void(int32_t filter)>& filter);

}  // namespace vrk::conv
