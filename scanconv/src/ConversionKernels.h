#pragma once

#include <cstddef>
#include <cstdint>

#include "WeightTable.h"

namespace vrk::scanconv {

// One pass of a conversion: the lookup table built for a frame of
// samplesPerLine x lines bytes, the frame, the output image and the weights.
// The table must come from buildLookupTable with the same frame shape; the
// kernels then read only inside the frame and write only the pixels the
// table names.
struct ConversionJob {
    const uint32_t* table;
    size_t entries;
    int64_t samplesPerLine;
    int64_t lines;
    const uint8_t* input;
    uint8_t* output;
    const WeightTable* weights;
};

// 8-bit conversion: each pixel is (a w0 + b w1 + c w2 + d w3) >> 8 of its
// four neighbours and the product-form weights of its entry. This form in
// table order is the reference; the output-order kernels of PlanKernels
// give the same bytes.
void convertFrameScalar(const ConversionJob& job);

// 16-bit conversion with a threshold and the separable weights: along each
// line, then across the lines, the weighted mean gains an extra term
// whenever one neighbour exceeds the other by more than the threshold.
void convertFrameThreshold(const ConversionJob& job, uint8_t threshold);

}  // namespace vrk::scanconv
