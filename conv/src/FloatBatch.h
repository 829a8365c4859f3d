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

// The first of the h + extent - 1 staged rows in stripe `stripe` of
// `stripes`, the number of staged rows past the last stripe.
int32_t stripeFirstRow(const StagingJob& staging, int32_t stripe, int32_t stripes);

// The stripes (bit s for stripe s) that rows [first, end) of a filter read,
// the filter's row 0 being staged row topRow. Output row y reads staged rows
// y + 1 .. y + extent - 2 of the filter's own; a client's column offset
// shifts the reads by up to a row either way.
uint32_t stripesRead(const StagingJob& staging, int32_t stripes, int32_t topRow, int32_t first,
                     int32_t end);

// How many pool threads help with the given float workers, by their work
// alone (however many filters share it): none for a job small enough that
// waking a thread costs more than it saves, else one, or one for every
// share of work worth a thread's wake-up beyond the caller's own where that
// is more, up to the pool's size.
int32_t floatHelpers(const ConvWorkDescriptor* descriptors, int32_t workers);

// Stages the image in stripes of rows and computes each descriptor's rows
// (float_filter) in bands, each band once the stripes it reads are in, on
// the caller and up to helpers pool threads. Returns when all of it is
// done; each descriptor's status word holds its worker's result.
void runFloatBatch(const StagingJob& staging, ConvWorkDescriptor* descriptors, int32_t workers,
                   int32_t helpers);

}  // namespace vrk::conv
