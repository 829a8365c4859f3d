#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "ImageBuffer.h"
#include "WKernels.h"

// The W stage of a tile: convolves the tile and its squares with the
// weighted and the flat disc (ids id0, id1) into sums and squareSums (X and
// X2) (pairs per pixel,
// the tile's rows, its columns and 8 more on each side), then pulls every
// pixel of the rectangle y1..y2 x x1..x2 toward its local mean where the
// local spread is small. The output buffer (the tile's type, 1 or 2) holds
// the squares in between and the result at the end, with norm 1.0.
int32_t QZ_WS(QZ_ImageBuffer& input, int32_t id0, int32_t id1, QZ_ImageBuffer& sums,
              QZ_ImageBuffer& squareSums, int32_t y1, int32_t x1, int32_t y2, int32_t x2,
              const QZ_WPar& wPar, const QZ_WKernelSet& set, QZ_ImageBuffer& output);

namespace vrk::qz {

// The figures of the second part shared by its two forms.
struct WPartIIArgs {
    const QZ_ImageBuffer* input;
    const QZ_ImageBuffer* sums;
    const QZ_ImageBuffer* squareSums;
    QZ_ImageBuffer* output;
    int32_t y1;
    int32_t x1;
    int32_t y2;
    int32_t x2;
    const float* w;  // the six parameters
    float weightSum;
    float discCount;
    bool floatResults;  // X and X2 hold floats, else 32-bit integers
};

// The plain form, pixel by pixel.
void wPartIIPlain(const WPartIIArgs& args);
// Four pixels at a time in SSE registers, from x1 in steps of 4: may write
// up to three columns right of x2, inside the output's border.
void wPartIISimd(const WPartIIArgs& args);

}  // namespace vrk::qz
