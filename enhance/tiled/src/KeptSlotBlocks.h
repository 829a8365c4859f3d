#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "ImageBuffer.h"

namespace vrk::qz {

// The buffers of a worker slot, each with a block of its own.
enum class SlotBuffer : int32_t {
    Input,
    Output,
    OriResults,
    EnhResults,
    PreResults0,
    PreResults1,
    PreResults2,
    OriPlanes0,
    OriPlanes1,
    OriPlanes2,
    Mask,
    ExpandedMask,
    X,
    X2,
};
constexpr int32_t kSlotBufferCount = 14;

// The blocks of one slot, indexed by SlotBuffer.
struct SlotBlocks {
    std::array<KeptBlock, kSlotBufferCount> blocks{};

    KeptBlock& operator[](SlotBuffer buffer) { return blocks[static_cast<std::size_t>(buffer)]; }
    // Frees every block.
    void release();
};

// The slots' blocks kept between restores, each the size of the largest
// buffer it held. A restore takes the blocks of the slots it uses and gives
// them back when it winds down; a restore running beside it finds none and
// allocates its own, and of two blocks given back for one place the larger
// stays. Memory held is at most the eight slots of the largest tile a restore
// asked for; the engine's exit frees it.
class KeptSlotBlocks {
  public:
    static constexpr int32_t kSlots = 8;

    KeptSlotBlocks() = default;
    KeptSlotBlocks(const KeptSlotBlocks&) = delete;
    KeptSlotBlocks& operator=(const KeptSlotBlocks&) = delete;
    ~KeptSlotBlocks() { release(); }

    // Moves slot's kept blocks into the places of blocks that hold none.
    void take(int32_t slot, SlotBlocks& blocks);
    // Moves blocks back into slot's place; blocks holds none afterwards.
    void give(int32_t slot, SlotBlocks& blocks);
    void release();

  private:
    std::mutex m_mutex;
    std::array<SlotBlocks, kSlots> m_slots{};
};

// The engine's kept slot blocks.
KeptSlotBlocks& keptSlotBlocks();

}  // namespace vrk::qz
