#pragma once

#include <cstdint>

#include "ImageBuffer.h"

namespace vrk::qz {

// What one stage's convolution of a tile says when it fails, and how the
// stage's result buffer must look.
struct TileConvolution {
    const char* routine;
    // One text per filter id; the first filter opens the object and has none
    // of its own.
    const char* const* addFailures;
    int32_t filters;
    // Element type of the result buffer: QZ_IM_EL_SLX4 or QZ_IM_EL_SLX8.
    int32_t resultType;
    const char* fitFailure;
    const char* resultFailure;
};

// Convolves the tile with the stage's filters into results; deliverDirect
// hands the results to the library before the session opens. The session is
// closed on every way out.
int32_t convolveTile(const TileConvolution& stage, QZ_ImageBuffer& tile, const int32_t* ids,
                     QZ_ImageBuffer& results, bool deliverDirect, int32_t mode, int32_t countCode);

}  // namespace vrk::qz
