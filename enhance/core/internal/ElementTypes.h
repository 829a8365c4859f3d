#pragma once

#include <cstdint>

namespace vrk::qz {

// What the engine knows of an element type (QZ_ImageElementType).
struct ElementTypeFacts {
    int32_t size;      // bytes of one element
    const char* name;  // as the buffer dumps print it
    double lowest;     // range of one value (of each value, for the vector types)
    double highest;
    bool bufferType;  // an image buffer may hold it: type 7 is only computed in
};

// The facts of types 0 to 7; null for any other value.
const ElementTypeFacts* elementTypeFacts(int32_t type);

// Bytes of one element of types 0 to 7; 0 for any other value.
int32_t elementSize(int32_t type);

// The types callers hand the engine as images: 0, 1 and 2.
inline bool isImageType(int32_t type) {
    return type >= 0 && type <= 2;
}

// The full scale F of an image type (0, 1 or 2) to which the latitude correction
// stretches and normalises: the largest value the type holds (255, 65535,
// 32767), so that a value stretched to F is still a value of the type.
double stretchFullScale(int32_t type);

// The full scale of an image type (0, 1 or 2) by which the multi-band
// enhancement divides the mean it records: 255 and 65535 for the unsigned types, 32768 for signed
// 16-bit, where the engine counts 2^15 as 1.0 as its kernels do. The record's mean is given in
// these units, so it differs from the stretch's 32767.
double meanFullScale(int32_t type);

}  // namespace vrk::qz
