#pragma once

#include <cstdint>

// The named kernel sets compiled into the library (read-only data, generated
// by tools/conv_catalogue.py into KernelCatalogueData.cpp).

enum class ConvSetKind : int32_t {
    Orientation,     // 4 directions x (even, odd)
    ThreeDirection,  // 3 directions x (even, odd)
    HighPass,        // 4 line smoothers
    HighPassThree,   // 3 line smoothers
    Averaging,       // 1 smoothing kernel
    Enhancement,     // low pass, ring, steerable pair
};

// A coefficient c stands for the weight c / 32768.
struct ConvKernelSet {
    const char* name;  // lower case, as the set-up matches it
    ConvSetKind kind;
    int32_t side;
    int32_t count;
    const int16_t* const* kernels;
};

extern const ConvKernelSet kConvKernelSets[];
extern const int32_t kConvKernelSetCount;

namespace vrk::conv {
// The set with exactly this name, or null.
const ConvKernelSet* findKernelSet(const char* name);
}  // namespace vrk::conv
