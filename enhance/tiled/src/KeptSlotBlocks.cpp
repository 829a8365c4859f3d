/*
 * Keeps each worker slot's buffer blocks between restores in one table guarded by a single mutex,
 * so take, give, release and bytes may be called from different threads. A restore takes a slot's
 * kept blocks before it works and gives them back afterwards. A place emptied by take stays empty
 * until a later give refills it.
 */
#include "KeptSlotBlocks.h"

#include <utility>

namespace vrk::qz {

void SlotBlocks::release() {
    for (KeptBlock& block : blocks) {
        freeKeptBlock(block);
    }
}

void KeptSlotBlocks::take(int32_t slot, SlotBlocks& blocks) {
    const std::lock_guard<std::mutex> hold(m_mutex);
    SlotBlocks& kept = m_slots[static_cast<std::size_t>(slot)];
    for (int32_t k = 0; k < kSlotBufferCount; ++k) {
        if (blocks.blocks[k].block == nullptr) {
            // Only places the caller left empty receive a kept block. The kept place is reset to
            // an empty KeptBlock, so each block has a single owner.
            blocks.blocks[k] = std::exchange(kept.blocks[k], KeptBlock{});
        }
    }
}

void KeptSlotBlocks::give(int32_t slot, SlotBlocks& blocks) {
    const std::lock_guard<std::mutex> hold(m_mutex);
    SlotBlocks& kept = m_slots[static_cast<std::size_t>(slot)];
    for (int32_t k = 0; k < kSlotBufferCount; ++k) {
        // The block already kept here is freed before the incoming one replaces it, and the
        // exchange leaves the caller's place empty.
        freeKeptBlock(kept.blocks[k]);
        kept.blocks[k] = std::exchange(blocks.blocks[k], KeptBlock{});
    }
}

void KeptSlotBlocks::release() {
    const std::lock_guard<std::mutex> hold(m_mutex);
    for (SlotBlocks& slot : m_slots) {
        slot.release();
    }
}

std::size_t KeptSlotBlocks::bytes() {
    const std::lock_guard<std::mutex> hold(m_mutex);
    std::size_t total = 0;
    for (const SlotBlocks& slot : m_slots) {
        for (const KeptBlock& block : slot.blocks) {
            total += block.bytes;
        }
    }
    return total;
}

KeptSlotBlocks& keptSlotBlocks() {
    // Created on first call. Its destructor runs release when the process exits.
    static KeptSlotBlocks kept;
    return kept;
}

}  // namespace vrk::qz
