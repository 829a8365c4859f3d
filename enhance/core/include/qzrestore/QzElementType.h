#pragma once

#include <cstdint>

// Element types of images and image buffers. Callers hand the engine images
// of types 0, 1 and 2; the band restorations compute in type 7, which is
// never the type of an image buffer.
enum QZ_ImageElementType : int32_t {
    QZ_IM_EL_UC = 0,    // unsigned 8-bit
    QZ_IM_EL_US = 1,    // unsigned 16-bit
    QZ_IM_EL_SS = 2,    // signed 16-bit
    QZ_IM_EL_SL = 3,    // signed 32-bit
    QZ_IM_EL_SLX2 = 4,  // two signed 32-bit values
    QZ_IM_EL_SLX4 = 5,  // four signed 32-bit values
    QZ_IM_EL_SLX8 = 6,  // eight signed 32-bit values
    QZ_IM_EL_FLT = 7,   // 32-bit float
};
