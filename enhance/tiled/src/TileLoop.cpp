/*
 * Drives a tiled restore. Each pass either reads the next tile into a free slot and starts its
 * worker, or takes a finished slot and writes its tile into the destination, and then reports
 * progress. Once the descriptor reaches its end, the slots still in use are drained the same way.
 * The restore wrapper adds the border blend and winds the slot set down on every way out.
 */
#include "TileLoop.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include "BorderBlend.h"
#include "CallbackState.h"
#include "TileTransfer.h"

namespace vrk::qz {

namespace {

class Progress {
  public:
    // Every loop pass reports once, for a start or a write, so two reports fall to each tile.
    Progress(const char* routine, const CTileSize& descriptor)
        : m_routine(routine), m_total(descriptor.tilesY * descriptor.tilesX * 2) {}

    // The installed callback's answer; a non-zero one reports the abort.
    int32_t report() {
        if (reportProgress(m_done++, m_total) != 0) {
            QZ_LogMessage(m_routine, "User aborted.");
            return kUserAborted;
        }
        return kSuccess;
    }

  private:
    const char* m_routine;
    int32_t m_total;
    // Starts at 1, so the first report is 1 of the total.
    int32_t m_done = 1;
};

// Writes a collected slot's tile back and frees the slot.
int32_t putFinished(const TileLoopJob& job, const FinishedSlot& finished, WorkerSlotSet& slots,
                    void* destination, int32_t type) {
    if (finished.status != kSuccess) {
        // A failed collection may name no slot (a negative index), and only a named slot is freed.
        if (finished.index >= 0) {
            slots[finished.index].state = kSlotFree;
        }
        QZ_LogMessage(job.routine, "Failed receiving a finished thread buffer");
        return finished.status;
    }
    QZ_WorkerSlot& slot = slots[finished.index];
    const int32_t status = QZ_PutTile(slot.output, slot.descriptor, destination, type);
    slot.state = kSlotFree;
    if (status != kSuccess) {
        QZ_LogMessage(job.routine, "Failed putting tile data.");
    }
    return status;
}

// Reads the next tile into the free slot k and starts its worker.
int32_t startTile(const TileLoopJob& job, CTileSize& descriptor, WorkerSlotSet& slots, int32_t k) {
    QZ_WorkerSlot& slot = slots[k];
    slot.state = kSlotRunning;
    // The slot keeps its own copy of the descriptor, because the descriptor is advanced below for
    // the next tile.
    slot.descriptor = descriptor;
    if (const int32_t status = job.readTile(slot); status != kSuccess) {
        slot.state = kSlotFree;
        return status;
    }
    if (const int32_t status = startWorker(slots, k, job.worker); status != kSuccess) {
        QZ_LogMessage(job.routine, "Failed creating thread.");
        return status;
    }
    // Moves to the next tile's origin and rectangles; after the last tile it sets endReached,
    // which ends the first loop.
    if (const int32_t status = QZ_IncTileDescr(descriptor); status != kSuccess) {
        QZ_LogMessage(job.routine, "Failed incrementing tile descriptor.");
        return status;
    }
    return kSuccess;
}

}  // namespace

int32_t runTileLoop(const TileLoopJob& job, CTileSize& descriptor, WorkerSlotSet& slots,
                    void* destination, int32_t type) {
    Progress progress(job.routine, descriptor);
    while (descriptor.endReached == 0) {
        int32_t k = -1;
        // With no free slot, the pass takes a finished one instead, and writing it frees that slot
        // for a later pass.
        if (QZ_GetFreeThreadBuffer(slots, k) == kSuccess) {
            if (const int32_t status = startTile(job, descriptor, slots, k); status != kSuccess) {
                return status;
            }
        } else {
            const FinishedSlot finished = QZ_GetFinishedThreadBuffer(slots);
            if (const int32_t status = putFinished(job, finished, slots, destination, type);
                status != kSuccess) {
                return status;
            }
        }
        if (const int32_t status = progress.report(); status != kSuccess) {
            return status;
        }
    }
    // Drains the slots still running until the set reports none in use.
    for (;;) {
        const FinishedSlot finished = QZ_GetFinishedThreadBuffer(slots);
        if (finished.noneInUse) {
            return kSuccess;
        }
        if (const int32_t status = putFinished(job, finished, slots, destination, type);
            status != kSuccess) {
            return status;
        }
        if (const int32_t status = progress.report(); status != kSuccess) {
            return status;
        }
    }
}

int32_t runTiledRestore(const TileLoopJob& job, CTileSize& descriptor, WorkerSlotSet& slots,
                        const void* source, void* destination, int32_t type, int32_t hgh,
                        int32_t wid, int32_t overlap, int32_t borderMode) {
    int32_t status = runTileLoop(job, descriptor, slots, destination, type);
    // The blend runs only after every tile has been written with success.
    if (status == kSuccess && borderMode == 1) {
        status = QZ_InterpolateBorders(source, destination, type, hgh, wid, overlap);
        if (status != kSuccess) {
            QZ_LogMessage(job.routine, "Failed interpolating borders.");
        }
    }
    // Reached on success and on failure alike, from both the loop and the blend.
    slots.windDown();
    return status;
}

}  // namespace vrk::qz
