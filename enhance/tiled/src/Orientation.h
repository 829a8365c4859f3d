#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "FilterPlan.h"
#include "ImageBuffer.h"

// The orientation stage of a tile: convolves the tile with the eight
// filters of the orientation set (ids in request order ori0r, ori0i, ...,
// ori3i), the whole tile's responses into results (type 6, the tile's rows,
// its columns and 8 more on each side), then turns the responses of the
// rectangle firstRow..lastRow x firstCol..lastCol into the three signed
// 16-bit planes: orientation vector (out0, out1) and magnitude (out2). The
// form of the second half follows the plan's algorithm code, the set's
// shape and the processor; the stage writes the plan's oriThreeDir, oriNph
// and oriUnrotated for the later stages of the tile. mask is not read.
int32_t QZ_Orient(QZ_ImageBuffer& tile, const int32_t* ids, const fusebandPars& band, float maxAbs,
                  QZ_ImageBuffer& results, int32_t firstRow, int32_t firstCol, int32_t lastRow,
                  int32_t lastCol, QZ_ImageBuffer& out0, QZ_ImageBuffer& out1, QZ_ImageBuffer& out2,
                  const QZ_ImageBuffer* mask, QZ_FilterPlan& plan);
