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

// The slots' blocks kept between restores, so that a stream of images of one
// size allocates its tile buffers once. A restore takes the blocks of the
// slots it uses and gives back the blocks it laid its buffers in when it
// winds down; they replace what was kept, so the memory held is what the
// last restore used. A restore running beside it finds none and allocates
// its own. The engine's exit and the destruction of the last enhancement
// object free it.
class KeptSlotBlocks {
  public:
    static constexpr int32_t kSlots = 8;

    KeptSlotBlocks() = default;
    KeptSlotBlocks(const KeptSlotBlocks&) = delete;
    KeptSlotBlocks& operator=(const KeptSlotBlocks&) = delete;
    ~KeptSlotBlocks() { release(); }

    // Moves slot's kept blocks into the places of blocks that hold none.
    void take(int32_t slot, SlotBlocks& blocks);
    // Moves blocks into slot's place, freeing what was kept there; blocks
    // holds none afterwards.
    void give(int32_t slot, SlotBlocks& blocks);
    void release();
    // The bytes of every kept block.
    std::size_t bytes();

  private:
    std::mutex m_mutex;
    std::array<SlotBlocks, kSlots> m_slots{};
};

// The engine's kept slot blocks.
KeptSlotBlocks& keptSlotBlocks();

}  // namespace vrk::qz
