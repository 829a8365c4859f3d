#pragma once

#include <qzrestore/QzParameterSets.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>

#include "ImageBuffer.h"
#include "KeptSlotBlocks.h"
#include "TileScheme.h"
#include "ValueRange.h"
#include "WKernels.h"

// The worker slots of a tiled restore: each slot holds one tile's buffers
// and the thread that enhances it.
constexpr int32_t kMaxWorkerSlots = 8;

namespace vrk::qz {

enum SlotState : int32_t {
    kSlotFree = 1,
    kSlotRunning = 2,
    kSlotFinished = 4,
};

// The restore's slot mutex, guarding the slot states, and its counting
// semaphore of finished slots, which each worker signals once.
struct SlotSync {
    std::mutex slotMutex;
    std::counting_semaphore<kMaxWorkerSlots> finished{0};
};

}  // namespace vrk::qz

struct QZ_WorkerSlot {
    vrk::qz::SlotSync* sync = nullptr;
    CTileSize descriptor{};
    int32_t state = vrk::qz::kSlotFree;
    int32_t status = 0;
    QZ_ImageBuffer input{};
    QZ_ImageBuffer output{};
    // Shared read-only by all workers of a restore.
    const QZ_ValueRange* range = nullptr;
    const int32_t* ids = nullptr;
    const fusebandPars* names = nullptr;
    const float* transfer = nullptr;
    const QZ_WPar* wPar = nullptr;
    const QZ_WKernelSet* wSet = nullptr;
    // The three stages' buffers.
    QZ_ImageBuffer oriResults{};
    QZ_ImageBuffer enhResults{};
    QZ_ImageBuffer preResults[3]{};
    QZ_ImageBuffer oriPlanes[3]{};
    int32_t hasMasks = 0;
    QZ_ImageBuffer mask{};
    QZ_ImageBuffer expandedMask{};
    // The W stage's buffers.
    QZ_ImageBuffer x{};
    QZ_ImageBuffer x2{};
    // The slot's worker, joined when the driver collects the slot.
    std::thread worker;
};

namespace vrk::qz {

// A restore's slots with their synchronisation. Leaving scope joins every
// worker still running and gives every buffer's block back to the kept slot
// blocks, so no worker outlives the restore and the next restore finds its
// buffers' memory in place.
class WorkerSlotSet {
  public:
    WorkerSlotSet() = default;
    WorkerSlotSet(const WorkerSlotSet&) = delete;
    WorkerSlotSet& operator=(const WorkerSlotSet&) = delete;
    ~WorkerSlotSet();

    QZ_WorkerSlot& operator[](int32_t k) { return m_slots[static_cast<std::size_t>(k)]; }
    QZ_WorkerSlot* data() { return m_slots.data(); }
    int32_t count() const { return m_count; }
    void setCount(int32_t count) { m_count = count; }
    SlotSync& sync() { return m_sync; }
    // The blocks of slot k's buffers while the restore holds them.
    SlotBlocks& blocks(int32_t k) { return m_blocks[static_cast<std::size_t>(k)]; }

    // Waits for every started worker and marks every slot free.
    void windDown();

  private:
    std::array<QZ_WorkerSlot, kMaxWorkerSlots> m_slots{};
    std::array<SlotBlocks, kMaxWorkerSlots> m_blocks{};
    int32_t m_count = 0;
    SlotSync m_sync;
};

// The outcome of collecting a finished slot.
struct FinishedSlot {
    bool noneInUse;  // no slot was running or finished: nothing to collect
    int32_t index;   // the collected slot; -1 when none
    int32_t status;  // the worker's status, or the collection's own failure
};

}  // namespace vrk::qz

// The number of processors and the slots a restore may use: min(4 x
// processors, 8).
void QZ_CountProcessors(int32_t& processors, int32_t& slotLimit);

// The first free slot; 16 when every slot is in use.
int32_t QZ_GetFreeThreadBuffer(vrk::qz::WorkerSlotSet& slots, int32_t& index);
// Waits for a worker to finish, joins it and answers its slot and status.
// A signal without a finished slot answers 17 ("Syncronization failure"):
// the restore cannot go on.
vrk::qz::FinishedSlot QZ_GetFinishedThreadBuffer(vrk::qz::WorkerSlotSet& slots);

namespace vrk::qz {

// Marks the slot running and starts worker on it; 15 when the thread cannot
// be started (the slot is free again).
int32_t startWorker(WorkerSlotSet& slots, int32_t index, void (*worker)(QZ_WorkerSlot*));
// The end of every worker: state finished with its status under the slot
// mutex, then one signal of the finished semaphore.
void finishWorker(QZ_WorkerSlot& slot, int32_t status);

}  // namespace vrk::qz

// The slots' buffers of the three-stage restore (input, oriResults, three
// preResults, enhResults, three oriPlanes, output, and both masks when
// given), efHgh x efWid inside borders of the overlap (x: overlap + extraX
// for the results), laid out in the slots' kept blocks. On a failure
// everything is given back again.
int32_t QZ_AllocThreadBuffers(int32_t type, const CTileSize& descriptor, int32_t extraX,
                              const QZ_ValueRange* range, const int32_t* ids,
                              const fusebandPars* names, const float* transfer,
                              vrk::qz::WorkerSlotSet& slots, bool masks);

namespace vrk::qz {

// The W slots' buffers: input, X, X2, output.
int32_t allocWThreadBuffers(int32_t type, const CTileSize& descriptor, const QZ_ValueRange* range,
                            const int32_t* ids, const QZ_WPar* wPar, const QZ_WKernelSet* wSet,
                            WorkerSlotSet& slots);

}  // namespace vrk::qz

// Forgets every slot's buffers and gives their blocks back to be kept.
void QZ_FreeThreadBuffers(vrk::qz::WorkerSlotSet& slots);
