/*
 * Manages the worker slots of a tiled restore. Allocation lays out each slot's buffers in blocks
 * taken from the kept slot blocks. Freeing forgets the buffers and gives the blocks back, dropping
 * blocks the restore did not use. A worker started on a free slot marks itself finished under the
 * slot mutex and signals a counting semaphore. The driver waits on that semaphore, finds a
 * finished slot under the mutex and joins its thread. The slot set's destructor joins whatever
 * still runs before giving the buffers back.
 */
#include "WorkerSlots.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

using vrk::qz::kSuccess;

// Tiles of 8-bit images are held as unsigned 16-bit samples.
int32_t tileType(int32_t type) {
    return type == QZ_IM_EL_UC ? QZ_IM_EL_US : type;
}

using vrk::qz::SlotBuffer;

// Lays out one buffer of the slot's tile size in its kept block; remembers
// the failure.
struct SlotAllocator {
    int16_t efHgh;
    int16_t efWid;
    int32_t status = kSuccess;

    void operator()(vrk::qz::SlotBlocks& blocks, SlotBuffer which, QZ_ImageBuffer& buffer,
                    int32_t borderY, int32_t borderX, int32_t type, const char* failure) {
        // After the first failure every later call does nothing, so status keeps the first error
        // and only its message is logged.
        if (status != kSuccess) {
            return;
        }
        status = vrk::qz::allocImageBufferIn(blocks[which], efHgh, efWid, borderY, borderX, type,
                                             buffer, 0);
        if (status != kSuccess) {
            QZ_LogMessage("QZ_AllocThreadBuffers", "%s", failure);
        }
    }
};

// The slots a restore uses take their kept blocks.
void takeKeptBlocks(vrk::qz::WorkerSlotSet& slots) {
    // Only the slots this restore uses take blocks; QZ_FreeThreadBuffers gives back all
    // kMaxWorkerSlots.
    for (int32_t k = 0; k < slots.count(); ++k) {
        vrk::qz::keptSlotBlocks().take(k, slots.blocks(k));
    }
}

// The buffers only point into the slot's blocks: they are forgotten, not
// freed. A block that holds no buffer of this restore is freed, so that what
// is kept is what the restore used.
void forgetSlot(QZ_WorkerSlot& slot, vrk::qz::SlotBlocks& blocks) {
    const std::pair<SlotBuffer, QZ_ImageBuffer*> buffers[] = {
        {SlotBuffer::Input, &slot.input},
        {SlotBuffer::Output, &slot.output},
        {SlotBuffer::OriResults, &slot.oriResults},
        {SlotBuffer::EnhResults, &slot.enhResults},
        {SlotBuffer::PreResults0, &slot.preResults[0]},
        {SlotBuffer::PreResults1, &slot.preResults[1]},
        {SlotBuffer::PreResults2, &slot.preResults[2]},
        {SlotBuffer::OriPlanes0, &slot.oriPlanes[0]},
        {SlotBuffer::OriPlanes1, &slot.oriPlanes[1]},
        {SlotBuffer::OriPlanes2, &slot.oriPlanes[2]},
        {SlotBuffer::Mask, &slot.mask},
        {SlotBuffer::ExpandedMask, &slot.expandedMask},
        {SlotBuffer::X, &slot.x},
        {SlotBuffer::X2, &slot.x2}};
    for (const auto& [which, buffer] : buffers) {
        // A null allocation marks a buffer not laid out in this restore.
        if (buffer->allocation == nullptr) {
            vrk::qz::freeKeptBlock(blocks[which]);
        }
        *buffer = QZ_ImageBuffer{};
    }
    slot.hasMasks = 0;
}

}  // namespace

namespace vrk::qz {

WorkerSlotSet::~WorkerSlotSet() {
    // windDown comes first, so no worker can still be touching a buffer when its block is given
    // back.
    windDown();
    QZ_FreeThreadBuffers(*this);
}

void WorkerSlotSet::windDown() {
    for (QZ_WorkerSlot& slot : m_slots) {
        // A thread is joinable only if it was started and not already joined at collection.
        if (slot.worker.joinable()) {
            slot.worker.join();
        }
        slot.state = kSlotFree;
    }
    // Signals of workers that were never collected are spent with them.
    while (m_sync.finished.try_acquire()) {
    }
}

}  // namespace vrk::qz

void QZ_CountProcessors(int32_t& processors, int32_t& slotLimit) {
    // hardware_concurrency may return 0, hence the max with 1. Worked: 2 processors give slotLimit
    // min(8, 8) = 8; 1 gives 4.
    processors = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
    slotLimit = std::min(4 * processors, kMaxWorkerSlots);
}

int32_t QZ_GetFreeThreadBuffer(vrk::qz::WorkerSlotSet& slots, int32_t& index) {
    // Answers the lowest-index free slot among the first count.
    const std::lock_guard<std::mutex> hold(slots.sync().slotMutex);
    for (int32_t k = 0; k < slots.count(); ++k) {
        if (slots[k].state == vrk::qz::kSlotFree) {
            index = k;
            return kSuccess;
        }
    }
    index = -1;
    return vrk::qz::kThreadBufferFailed;
}

vrk::qz::FinishedSlot QZ_GetFinishedThreadBuffer(vrk::qz::WorkerSlotSet& slots) {
    vrk::qz::SlotSync& sync = slots.sync();
    {
        const std::lock_guard<std::mutex> hold(sync.slotMutex);
        // A running or finished slot means a signal is owed or waiting. With none, acquire would
        // block forever, so the call answers noneInUse instead.
        const bool inUse =
            std::any_of(slots.data(), slots.data() + slots.count(),
                        [](const QZ_WorkerSlot& s) { return s.state != vrk::qz::kSlotFree; });
        if (!inUse) {
            return {true, -1, kSuccess};
        }
    }
    // Blocks until some worker's finishWorker releases the semaphore.
    sync.finished.acquire();
    int32_t index = -1;
    int32_t status = kSuccess;
    {
        const std::lock_guard<std::mutex> hold(sync.slotMutex);
        // Takes the lowest-index finished slot, which need not be the worker whose signal woke
        // this call.
        for (int32_t k = 0; k < slots.count(); ++k) {
            if (slots[k].state == vrk::qz::kSlotFinished) {
                index = k;
                status = slots[k].status;
                break;
            }
        }
    }
    // A signal with no finished slot means the states and the semaphore disagree.
    if (index < 0) {
        QZ_LogMessage("QZ_GetFinishedThreadBuffer", "Syncronization failure (Fatal).");
        return {false, -1, vrk::qz::kThreadSyncFailed};
    }
    // The worker has signalled as its last act; joining it here leaves no
    // thread of this restore running on past its collection.
    slots[index].worker.join();
    return {false, index, status};
}

namespace vrk::qz {

int32_t startWorker(vrk::qz::WorkerSlotSet& slots, int32_t index, void (*worker)(QZ_WorkerSlot*)) {
    QZ_WorkerSlot& slot = slots[index];
    // State and status are set before the thread starts, so a worker that finishes at once cannot
    // have its finished state overwritten.
    slot.state = kSlotRunning;
    slot.status = kSuccess;
    try {
        slot.worker = std::thread(worker, &slot);
    } catch (const std::system_error&) {
        slot.state = kSlotFree;
        return vrk::qz::kThreadCreateFailed;
    }
    return kSuccess;
}

void finishWorker(QZ_WorkerSlot& slot, int32_t status) {
    vrk::qz::SlotSync& sync = *slot.sync;
    {
        const std::lock_guard<std::mutex> hold(sync.slotMutex);
        // These writes happen under the mutex, so the collector, which reads under the same mutex
        // after its acquire, sees finished and the status together.
        slot.state = kSlotFinished;
        slot.status = status;
    }
    sync.finished.release();
}

}  // namespace vrk::qz

int32_t QZ_AllocThreadBuffers(int32_t type, const CTileSize& descriptor, int32_t extraX,
                              const QZ_ValueRange* range, const int32_t* ids,
                              const fusebandPars* names, const float* transfer,
                              vrk::qz::WorkerSlotSet& slots, bool masks) {
    constexpr const char* kFailure = "Failed allocationg input buffer.";
    const int32_t o = descriptor.overlap;
    const int32_t tile = tileType(type);
    // descriptor.slots becomes the slot count. The slot and block arrays hold kMaxWorkerSlots, so
    // it must not exceed 8.
    slots.setCount(descriptor.slots);
    takeKeptBlocks(slots);
    SlotAllocator alloc{descriptor.efHgh, descriptor.efWid};
    // The loop stops at the first failed slot.
    for (int32_t k = 0; k < slots.count() && alloc.status == kSuccess; ++k) {
        QZ_WorkerSlot& slot = slots[k];
        vrk::qz::SlotBlocks& blocks = slots.blocks(k);
        alloc(blocks, SlotBuffer::Input, slot.input, o, o, tile, kFailure);
        // The result buffers get extraX more border columns than input and output.
        alloc(blocks, SlotBuffer::OriResults, slot.oriResults, o, o + extraX, QZ_IM_EL_SLX8,
              kFailure);
        constexpr SlotBuffer kPre[3] = {SlotBuffer::PreResults0, SlotBuffer::PreResults1,
                                        SlotBuffer::PreResults2};
        for (int32_t p = 0; p < 3; ++p) {
            alloc(blocks, kPre[p], slot.preResults[p], o, o + extraX, QZ_IM_EL_SL, kFailure);
        }
        alloc(blocks, SlotBuffer::EnhResults, slot.enhResults, o, o + extraX, QZ_IM_EL_SLX4,
              kFailure);
        constexpr SlotBuffer kPlanes[3] = {SlotBuffer::OriPlanes0, SlotBuffer::OriPlanes1,
                                           SlotBuffer::OriPlanes2};
        for (int32_t p = 0; p < 3; ++p) {
            alloc(blocks, kPlanes[p], slot.oriPlanes[p], o, o, QZ_IM_EL_SS, kFailure);
        }
        alloc(blocks, SlotBuffer::Output, slot.output, o, o, tile, kFailure);
        if (masks) {
            alloc(blocks, SlotBuffer::Mask, slot.mask, o, o, QZ_IM_EL_US, kFailure);
            alloc(blocks, SlotBuffer::ExpandedMask, slot.expandedMask, o, o, QZ_IM_EL_US, kFailure);
        }
        // Every slot points at the set's one SlotSync. range, ids, names and transfer are shared
        // pointers, not copies.
        slot.sync = &slots.sync();
        slot.state = vrk::qz::kSlotFree;
        slot.status = kSuccess;
        slot.range = range;
        slot.ids = ids;
        slot.names = names;
        slot.transfer = transfer;
        slot.hasMasks = masks ? 1 : 0;
    }
    // On failure everything is given back, including slots already laid out.
    if (alloc.status != kSuccess) {
        QZ_FreeThreadBuffers(slots);
    }
    return alloc.status;
}

namespace vrk::qz {

int32_t allocWThreadBuffers(int32_t type, const CTileSize& descriptor, const QZ_ValueRange* range,
                            const int32_t* ids, const QZ_WPar* wPar, const QZ_WKernelSet* wSet,
                            vrk::qz::WorkerSlotSet& slots) {
    const int32_t o = descriptor.overlap;
    const int32_t tile = tileType(type);
    slots.setCount(descriptor.slots);
    takeKeptBlocks(slots);
    SlotAllocator alloc{descriptor.efHgh, descriptor.efWid};
    for (int32_t k = 0; k < slots.count() && alloc.status == kSuccess; ++k) {
        QZ_WorkerSlot& slot = slots[k];
        vrk::qz::SlotBlocks& blocks = slots.blocks(k);
        alloc(blocks, SlotBuffer::Input, slot.input, o, o, tile,
              "Failed allocationg input buffer.");
        // X and X2 get borders 8 columns wider than the tile buffers: the margin QZ_WS's fit check
        // looks for.
        alloc(blocks, SlotBuffer::X, slot.x, o, o + 8, QZ_IM_EL_SLX2,
              "Failed allocationg X buffer.");
        alloc(blocks, SlotBuffer::X2, slot.x2, o, o + 8, QZ_IM_EL_SLX2,
              "Failed allocationg X^2 buffer.");
        alloc(blocks, SlotBuffer::Output, slot.output, o, o, tile,
              "Failed allocationg input buffer.");
        slot.sync = &slots.sync();
        slot.state = kSlotFree;
        slot.status = kSuccess;
        slot.range = range;
        slot.ids = ids;
        slot.wPar = wPar;
        slot.wSet = wSet;
    }
    if (alloc.status != kSuccess) {
        QZ_FreeThreadBuffers(slots);
    }
    return alloc.status;
}

}  // namespace vrk::qz

void QZ_FreeThreadBuffers(vrk::qz::WorkerSlotSet& slots) {
    // Runs over all kMaxWorkerSlots slots, not only count, so every slot's blocks go back whatever
    // count was.
    for (int32_t k = 0; k < kMaxWorkerSlots; ++k) {
        forgetSlot(slots[k], slots.blocks(k));
        vrk::qz::keptSlotBlocks().give(k, slots.blocks(k));
    }
}
