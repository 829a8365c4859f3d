#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "FilterPlan.h"
#include "ImageBuffer.h"

// The enhancement stage of a tile: convolves the tile with the four filters
// of the enhancement set (ids lp, hp, hp1, hp2 in request order), the whole
// tile's responses into results (type 5, the tile's rows, its columns and 8
// more on each side), then blends the responses of the rectangle under the
// pre planes and the transfer tables into the output tile (type 1 or 2).
// The form of the second half follows the plan's enhancement code and the
// processor; the stage writes the plan's enhIsoMode and enhCodeMode (and
// oriUnrotated for STDPOL_R/STDPOL_Z). mask is not read.
int32_t QZ_Enhance(QZ_ImageBuffer& tile, QZ_ImageBuffer& pre0, QZ_ImageBuffer& pre1,
                   QZ_ImageBuffer& pre2, QZ_ImageBuffer& results, const int32_t* ids,
                   int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol,
                   const fusebandPars& band, const float* tables, QZ_ImageBuffer& output,
                   const QZ_ImageBuffer* mask, QZ_FilterPlan& plan);
