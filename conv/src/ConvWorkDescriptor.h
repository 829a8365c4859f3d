#pragma once

#include <cstdint>

// What one filter of a convolution needs, filled by Conv_convolve and read by
// the worker that computes the filter: the record's 16 words, the pointers
// among them pointer-sized.
struct ConvWorkDescriptor {
    const float* stagedInput = nullptr;     // float path: staged row 0 of this band
    const int16_t* integerInput = nullptr;  // integer path: the interleaved input
    void* output = nullptr;                 // this filter's plane (or the shared area)
    void* unused = nullptr;
    const int16_t* kernel = nullptr;  // side x side coefficients
    int32_t side = 0;
    int32_t inputKind = 0;  // 1 signed, 2 unsigned samples
    int32_t rows = 0;       // rows this worker computes
    int32_t rowLength = 0;
    int32_t status = 0;  // 0 success, -1 failure, read after the join
    int32_t kernelId = 0;
    int32_t filterIndex = 0;
    int32_t filterCount = 0;  // filters interleaved in the shared area
    float* area = nullptr;    // the client's shared area, or null
    bool tiled = false;       // layout of the shared area
    int32_t delivery = 0;     // bit 1: write the plane, bit 2: the shared area
};

constexpr int32_t kDeliverPlane = 1;
constexpr int32_t kDeliverArea = 2;
