#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "FilterPlan.h"
#include "ImageBuffer.h"

// The pre-enhancement stage of a tile: the three signed 16-bit orientation
// planes (vector cosine part out0, sine part out1, magnitude out2) become
// three 32-bit planes for the enhancement stage, each averaged with the
// averaging set's kernel or passed through times 128, as the plan's
// pre-enhancement code and the planes the enhancement needs (oriLevel) ask.
// Each pre plane has its orientation plane's rows and 8 more columns on
// each side, all rows in memory: row by row 8 zeros, the samples, 8 zeros,
// as the convolution library delivers them. The values are floats when the
// plan's preFloat is set, else int32. The rectangle, the band and mask are
// not read.
int32_t QZ_PreEnhance(QZ_ImageBuffer& out0, QZ_ImageBuffer& out1, QZ_ImageBuffer& out2,
                      int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol,
                      int32_t averagingId, const fusebandPars& band, QZ_ImageBuffer& pre0,
                      QZ_ImageBuffer& pre1, QZ_ImageBuffer& pre2, const QZ_ImageBuffer* mask,
                      QZ_FilterPlan& plan);

// Writes every row of the source plane converted and times scale from
// start on: with pad 1 between 8 zeros on each side, with pad 0 alone. The
// values are floats when floats is set, else int32 (the type the
// enhancement stage reads the plane as). The caller sizes the destination;
// rows is not read. Always 0.
int32_t pass_Aver1_convolve_result(const QZ_ImageBuffer& source, void* start, int32_t rows,
                                   float scale, int32_t pad, int32_t floats);
