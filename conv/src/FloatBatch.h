#pragma once

#include <cstdint>

#include "ConvWorkDescriptor.h"

namespace vrk::conv {

// The image a float-path convolution stages, and where.
struct StagingJob {
    const void* image;
    float* staged;  // a block of takeStagedBlock's size
    int32_t w;
    int32_t h;
    int32_t extent;
    int32_t format;
};

// How many pool threads help with the given float workers: none for a job
// small enough that waking a thread costs more than it saves, else one per
// worker beyond the caller's own, or one for every share of work worth a
// thread's wake-up where that is more, up to the pool's size.
int32_t floatHelpers(const ConvWorkDescriptor* descriptors, int32_t workers);

// Stages the image in stripes of rows and then, once every stripe is in,
// computes each descriptor's rows (float_filter) in bands, on the caller and
// up to helpers pool threads. Returns when all of it is done; each descriptor's
// status word holds its worker's result.
void runFloatBatch(const StagingJob& staging, ConvWorkDescriptor* descriptors, int32_t workers,
                   int32_t helpers);

}  // namespace vrk::conv
