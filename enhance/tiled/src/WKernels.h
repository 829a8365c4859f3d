#pragma once

#include <cstdint>

// One W kernel set: the weighted disc, the flat disc and twice the 3 x 3
// identity (coefficients side x side in row order, 32767 standing for 1.0),
// with the figures the W stage divides by.
struct QZ_WKernelSet {
    const int16_t* kernels[4];
    int32_t sides[4];  // N, N, 3, 3
    float weightSum;   // sum of the weighted disc in units of 1.0
    float discCount;   // elements of the flat disc
};

// Fills set with the built-in set of that name ("w3", "w5", "w7", "w9",
// "w11", "w15"; case matters) and loads its four kernels into the
// convolution library's slots 16 to 19 (filter ids 32 onward). 21 for an
// unknown name or a refused load. The kernels live as long as the process:
// the library keeps only their addresses.
int32_t QZ_LoadWKernels(const char* name, int32_t type, QZ_WKernelSet& set);
// The set's reach: its largest side / 2; -1 when no side is positive.
int32_t QZ_WOverlap(const QZ_WKernelSet& set);
