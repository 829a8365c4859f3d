#pragma once

#include <cstdint>

#include "ImageBuffer.h"
#include "QzRect.h"
#include "TileScheme.h"

// Copies between a caller's image (packed rows of the descriptor's image
// width, element type 0, 1 or 2) and a worker's tile buffer. Rectangles are
// in tile-local coordinates: buffer element (r, c) is image element
// (r + originY, c + originX).

// Copies rect from the image: 8-bit into an unsigned 16-bit buffer (the
// byte value), unsigned 16-bit into unsigned, signed into signed.
int32_t QZ_GetIntersection(const void* source, int32_t sourceType, const CTileSize& descriptor,
                           const QZ_Rect& rect, QZ_ImageBuffer& buffer);
// Fills the whole buffer from the image repeated periodically.
int32_t QZ_CopyCircular(const void* source, int32_t sourceType, const CTileSize& descriptor,
                        QZ_ImageBuffer& buffer);
// Writes rect of the buffer into the image, undoing the buffer's
// normalisation with rounding and clamping to the destination type.
int32_t QZ_PutIntersection(const QZ_ImageBuffer& buffer, const CTileSize& descriptor,
                           const QZ_Rect& rect, void* destination, int32_t destinationType);
// Scales every element of an unsigned 16-bit buffer, kept in 16 bits.
void QZ_ScaleImageBuffer(QZ_ImageBuffer& buffer, float factor);
// Reads the descriptor's tile with its borders by the border mode and
// normalises it to the full 16-bit range (norm records the way back).
int32_t QZ_GetTile(const void* source, int32_t sourceType, const CTileSize& descriptor,
                   QZ_ImageBuffer& buffer, float maxAbs, bool simdPath, bool normalise);
// Writes the tile's output part back; in border modes 0 and 1 the edge tiles
// also write the image frame.
int32_t QZ_PutTile(const QZ_ImageBuffer& buffer, const CTileSize& descriptor, void* destination,
                   int32_t destinationType);
