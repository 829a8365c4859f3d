#pragma once

#include <cstdint>
#include <functional>

#include "TileScheme.h"
#include "WorkerSlots.h"

namespace vrk::qz {

// What a tiled restore hands its tile loop: the routine name its reports
// go under, how a slot's tile is read, and the worker that enhances it.
struct TileLoopJob {
    const char* routine;
    std::function<int32_t(QZ_WorkerSlot&)> readTile;
    void (*worker)(QZ_WorkerSlot*);
};

// Runs every tile of the descriptor through the slots and writes the
// finished tiles into destination, reporting progress twice per tile (a
// tile started, a tile written) over tilesY x tilesX x 2. A non-zero answer
// of the progress callback stops the loop with 29 ("User aborted."). The
// first failure, a worker's included, ends the loop with its status; the
// caller's slot set waits for every worker still running.
int32_t runTileLoop(const TileLoopJob& job, CTileSize& descriptor, WorkerSlotSet& slots,
                    void* destination, int32_t type);

// A whole tiled restore: the tile loop, then with borderMode 1 the blend of
// the image's borders from source, and the slot set's wind-down on every
// way out.
int32_t runTiledRestore(const TileLoopJob& job, CTileSize& descriptor, WorkerSlotSet& slots,
                        const void* source, void* destination, int32_t type, int32_t hgh,
                        int32_t wid, int32_t overlap, int32_t borderMode);

}  // namespace vrk::qz
