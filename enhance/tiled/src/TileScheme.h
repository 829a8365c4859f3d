#pragma once

#include <cstddef>
#include <cstdint>

#include "QzRect.h"

struct fusebandPars;

// The tile descriptor: how the image is cut into overlapping tiles, and the
// tile in hand with its working rectangles in tile-local coordinates (row
// and column 0 at the tile's first output pixel, originY, originX).
struct CTileSize {
    int16_t slots;  // worker slots to use
    int16_t imHgh;
    int16_t imWid;
    int16_t startY;  // origin of the first tile: the overlap in border modes 0 and 1
    int16_t startX;
    int16_t efHgh;  // step from one tile to the next
    int16_t efWid;
    int16_t lastEfHgh;  // effective size of the last tile row and column
    int16_t lastEfWid;
    int16_t tilesY;
    int16_t tilesX;
    int16_t current;  // tiles run row by row from 0
    int32_t endReached;
    int16_t overlap;     // total filter reach on each side
    int16_t preOverlap;  // reach of the pre-enhancement filter alone
    int32_t borderMode;
    int16_t originY;
    int16_t originX;
    QZ_Rect ori;    // where the orientation stage must deliver results
    QZ_Rect prenh;  // what the tile outputs
    QZ_Rect enh;    // a copy of prenh
};
static_assert(sizeof(CTileSize) == 88);
static_assert(offsetof(CTileSize, endReached) == 24);
static_assert(offsetof(CTileSize, borderMode) == 32);
static_assert(offsetof(CTileSize, ori) == 40);
static_assert(offsetof(CTileSize, enh) == 72);

// Chooses the tile size that processes the fewest pixels, overlaps included,
// under the tile-area limit, and fills the descriptor for tile 0. Sizes are
// taken as 16-bit values; names (the band record, or null) may widen the
// column step. 10 for an overlap that leaves no effective tile.
int32_t QZ_ChooseTileSize(int32_t hgh, int32_t wid, int32_t overlap, int32_t preOverlap,
                          int32_t borderMode, int32_t processors, int32_t slotLimit,
                          CTileSize& descriptor, const fusebandPars* names);

namespace vrk::qz {
// The same with the column step of the convolution path the caller's run
// holds (SwitchHold.h): the keyword's answer is the path as the keywords
// last set it, which another thread may change while the run goes on.
int32_t chooseTileSize(int32_t hgh, int32_t wid, int32_t overlap, int32_t preOverlap,
                       int32_t borderMode, int32_t processors, int32_t slotLimit,
                       CTileSize& descriptor, const fusebandPars* names, int32_t convStep);
}  // namespace vrk::qz

// Steps the descriptor to the next tile; endReached is set by the step after
// the last tile, and a further step gives 11.
int32_t QZ_IncTileDescr(CTileSize& descriptor);

// Prints the descriptor's geometry to standard output.
void dump_tile_descr(const CTileSize& descriptor);
