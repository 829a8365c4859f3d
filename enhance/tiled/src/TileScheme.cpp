#include "TileScheme.h"

#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "FilterNames.h"

namespace {

constexpr int32_t kMinTileSide = 64;
constexpr int32_t kMaxTileSide = 1024;
constexpr int64_t kMaxTileArea = 524288;
// The restore drivers have this many worker slots.
constexpr int32_t kMaxSlots = 8;

int32_t roundUp(int32_t value, int32_t step) {
    return (value + step - 1) / step * step;
}

// The working rectangles of the tile at (row, column) by the descriptor's
// geometry.
void setRects(CTileSize& d, int32_t row, int32_t column) {
    const int32_t o = d.overlap;
    const int32_t p = d.preOverlap;
    const bool firstRow = row == 0;
    const bool lastRow = row == d.tilesY - 1;
    const bool firstColumn = column == 0;
    const bool lastColumn = column == d.tilesX - 1;
    d.prenh.y1 = firstRow ? -d.startY : 0;
    d.prenh.y2 = lastRow ? d.lastEfHgh - 1 : d.efHgh - 1;
    d.prenh.x1 = firstColumn ? -d.startX : 0;
    d.prenh.x2 = lastColumn ? d.lastEfWid - 1 : d.efWid - 1;
    d.ori.y1 = firstRow ? -std::max<int32_t>(d.startY, p) : -p;
    d.ori.y2 = lastRow ? std::min(d.lastEfHgh + p - 1, d.efHgh + o - 1) : d.efHgh + p - 1;
    d.ori.x1 = firstColumn ? -std::max<int32_t>(d.startX, p) : -p;
    d.ori.x2 = lastColumn ? std::min(d.lastEfWid + p - 1, d.efWid + o - 1) : d.efWid + p - 1;
    d.enh = d.prenh;
}

// The tile size by the column step of the convolution path given, or, with
// none given, of the path the keywords last set.
int32_t chooseTiles(int32_t hgh, int32_t wid, int32_t overlap, int32_t preOverlap,
                    int32_t borderMode, int32_t processors, CTileSize& descriptor,
                    const fusebandPars* names, std::optional<int32_t> convStep) {
    const int32_t h = static_cast<int16_t>(hgh);
    const int32_t w = static_cast<int16_t>(wid);
    const int32_t o = static_cast<int16_t>(overlap);
    const int32_t p = static_cast<int16_t>(preOverlap);
    // The smallest candidate tile must keep an effective size, or the tile
    // counts below would divide by zero or step backwards.
    if (kMinTileSide - 2 * o <= 0) {
        QZ_LogMessage("QZ_ChooseTileSize", "Overlap %d leaves no tile of %d pixels.", o,
                      kMinTileSide);
        return vrk::qz::kTileSizeFailed;
    }
    const int32_t slotCap = std::min(2 * processors, kMaxSlots);

    // Tile widths step on a grid that suits the convolution library's inner
    // loops.
    int32_t step = convStep ? *convStep : QZ_GetOverlap("CONV_TILES");
    if (names != nullptr) {
        if (step < 16 && !QZ_OriAlgoIsSTDTRQ(*names)) {
            step = 16;
        }
        if (step >= 16 && w == 400) {
            step = 32;
        }
    }
    const bool dump = vrk::qz::tileSchemeDump();
    if (dump) {
        std::printf("!! QZ_ChooseTileSize wid=%d hgh=%d overlap=%d preOverlap=%d tx_incr=%d\n", w,
                    h, o, p, step);
    }
    const int32_t maxWidth = std::clamp(roundUp(w + 2 * o, step), kMinTileSide, kMaxTileSide);
    const int32_t maxHeight = std::clamp(roundUp(h + 2 * o, 2), kMinTileSide, kMaxTileSide);
    // An image that with its overlaps is narrower (or lower) than the
    // smallest tile gets tiles just as narrow: a long thin image would
    // otherwise be filtered in tiles up to 64 times its own width, one
    // after another down its length.
    const int32_t minWidth = std::min(kMinTileSide, roundUp(std::max(w, 1) + 2 * o, step));
    const int32_t minHeight = std::min(kMinTileSide, roundUp(std::max(h, 1) + 2 * o, 2));

    // In border modes 0 and 1 the frame of the overlap's width is not tiled:
    // the edge tiles write it.
    const bool framed = borderMode == 0 || borderMode == 1;
    const int32_t start = framed ? o : 0;
    const int32_t areaHgh = framed ? h - 2 * o : h;
    const int32_t areaWid = framed ? w - 2 * o : w;
    // A frame wider than the image (or a negative size) leaves a negative
    // area, whose tile counts could come out as 0: stepping would divide
    // by them.
    if (areaHgh < 0 || areaWid < 0) {
        QZ_LogMessage("QZ_ChooseTileSize", "Image of %d x %d too small for overlap %d.", h, w, o);
        return vrk::qz::kTileSizeFailed;
    }

    // Among equal costs the first found wins: the smallest height with the
    // largest width.
    int64_t bestCost = -1;
    int32_t bestH = 0;
    int32_t bestW = 0;
    int32_t bestTilesY = 0;
    int32_t bestTilesX = 0;
    for (int32_t th = minHeight; th <= maxHeight; th += 2) {
        for (int32_t tw = kMinTileSide + (maxWidth - kMinTileSide) / step * step; tw >= minWidth;
             tw -= step) {
            if (static_cast<int64_t>(tw) * th > kMaxTileArea) {
                continue;
            }
            const int32_t tilesY = (areaHgh - 1) / (th - 2 * o) + 1;
            const int32_t tilesX = (areaWid - 1) / (tw - 2 * o) + 1;
            const int64_t cost = static_cast<int64_t>(tilesY) * tilesX * tw * th;
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                bestH = th;
                bestW = tw;
                bestTilesY = tilesY;
                bestTilesX = tilesX;
            }
        }
    }

    CTileSize& d = descriptor;
    d = CTileSize{};
    d.slots = static_cast<int16_t>(std::min(slotCap, bestTilesY * bestTilesX));
    d.imHgh = static_cast<int16_t>(h);
    d.imWid = static_cast<int16_t>(w);
    d.startY = static_cast<int16_t>(start);
    d.startX = static_cast<int16_t>(start);
    d.efHgh = static_cast<int16_t>(bestH - 2 * o);
    d.efWid = static_cast<int16_t>(bestW - 2 * o);
    d.lastEfHgh = static_cast<int16_t>((h - start) - d.efHgh * (bestTilesY - 1));
    d.lastEfWid = static_cast<int16_t>((w - start) - d.efWid * (bestTilesX - 1));
    d.tilesY = static_cast<int16_t>(bestTilesY);
    d.tilesX = static_cast<int16_t>(bestTilesX);
    d.overlap = static_cast<int16_t>(o);
    d.preOverlap = static_cast<int16_t>(p);
    d.borderMode = borderMode;
    d.originY = d.startY;
    d.originX = d.startX;
    setRects(d, 0, 0);
    if (dump) {
        std::printf("!! QZ_ChooseTileSize TilesY=%d TilesX=%d overl=%d preoverl=%d\n", d.tilesY,
                    d.tilesX, o, p);
        dump_tile_descr(d);
    }
    return vrk::qz::kSuccess;
}

}  // namespace

int32_t QZ_ChooseTileSize(int32_t hgh, int32_t wid, int32_t overlap, int32_t preOverlap,
                          int32_t borderMode, int32_t processors,
                          [[maybe_unused]] int32_t slotLimit, CTileSize& descriptor,
                          const fusebandPars* names) {
    return chooseTiles(hgh, wid, overlap, preOverlap, borderMode, processors, descriptor, names,
                       std::nullopt);
}

namespace vrk::qz {

int32_t chooseTileSize(int32_t hgh, int32_t wid, int32_t overlap, int32_t preOverlap,
                       int32_t borderMode, int32_t processors, [[maybe_unused]] int32_t slotLimit,
                       CTileSize& descriptor, const fusebandPars* names, int32_t convStep) {
    return chooseTiles(hgh, wid, overlap, preOverlap, borderMode, processors, descriptor, names,
                       convStep);
}

}  // namespace vrk::qz

int32_t QZ_IncTileDescr(CTileSize& d) {
    if (d.endReached != 0) {
        QZ_LogMessage("QZ_IncTileDescr", "End of tile scheme already reached");
        return vrk::qz::kTilePastLast;
    }
    d.current = static_cast<int16_t>(d.current + 1);
    const int32_t row = d.current / d.tilesX;
    const int32_t column = d.current % d.tilesX;
    if (column == 0) {
        d.originY = static_cast<int16_t>(d.originY + d.efHgh);
        d.originX = d.startX;
    } else {
        d.originX = static_cast<int16_t>(d.originX + d.efWid);
    }
    setRects(d, row, column);
    if (d.current >= d.tilesX * d.tilesY) {
        d.endReached = 1;
    }
    return vrk::qz::kSuccess;
}

void dump_tile_descr(const CTileSize& d) {
    std::printf(
        "!! CTileSize :: imHgh=%d imWid=%d startY=%d startX=%d efHgh=%d efWid=%d overlap=%d\n",
        d.imHgh, d.imWid, d.startY, d.startX, d.efHgh, d.efWid, d.overlap);
    std::printf(
        "!! CTileSize :: Ori: minY=%d maxY=%d minX=%d maxX=%d  Prenh: minY=%d maxY=%d minX=%d "
        "maxX=%d \n",
        d.ori.y1, d.ori.y2, d.ori.x1, d.ori.x2, d.prenh.y1, d.prenh.y2, d.prenh.x1, d.prenh.x2);
}
