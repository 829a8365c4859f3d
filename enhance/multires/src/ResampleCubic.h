/*
 * Declares the cubic resizer's typed entry points for unsigned 8-bit, unsigned 16-bit and signed
 * 16-bit samples; each hands its rectangles to the shared template and returns its status: no
 * intersection when a rectangle leaves its image or the source is empty, no memory when a table
 * cannot be allocated, success otherwise, also for an empty destination.
 */
#pragma once

#include <cstdint>

// The cubic resizer's workers, one per element type (0, 1, 2), each with the
// arguments of QZ_ResampleCubic without the type.
int32_t QZ_ResampleCubicUC(const uint8_t* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                           int32_t srcX, int32_t srcRows, int32_t srcCols, uint8_t* dst,
                           int32_t dstHgh, int32_t dstWid, int32_t dstY, int32_t dstX,
                           int32_t dstRows, int32_t dstCols);
int32_t QZ_ResampleCubicUS(const uint16_t* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                           int32_t srcX, int32_t srcRows, int32_t srcCols, uint16_t* dst,
                           int32_t dstHgh, int32_t dstWid, int32_t dstY, int32_t dstX,
                           int32_t dstRows, int32_t dstCols);
int32_t QZ_ResampleCubicSS(const int16_t* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                           int32_t srcX, int32_t srcRows, int32_t srcCols, int16_t* dst,
                           int32_t dstHgh, int32_t dstWid, int32_t dstY, int32_t dstX,
                           int32_t dstRows, int32_t dstCols);
