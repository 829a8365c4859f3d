// The slots' blocks kept between restores: a block is reused while it is
// large enough, the larger of two blocks for one place stays, and a restore
// beside another finds none to share.
#include <gtest/gtest.h>
#include <qzrestore/QzElementType.h>

#include <cstdint>

#include "ImageBuffer.h"
#include "KeptSlotBlocks.h"

namespace {

using vrk::qz::KeptBlock;
using vrk::qz::KeptSlotBlocks;
using vrk::qz::SlotBlocks;
using vrk::qz::SlotBuffer;

TEST(KeptBlockTest, ABufferReusesItsBlockUntilItNeedsMore) {
    KeptBlock kept;
    QZ_ImageBuffer buffer{};
    ASSERT_EQ(vrk::qz::allocImageBufferIn(kept, 64, 64, 8, 16, QZ_IM_EL_SLX8, buffer, 0), 0);
    void* const first = kept.block;
    const std::size_t firstBytes = kept.bytes;
    EXPECT_EQ(buffer.allocation, first);
    // Writing the whole laid-out buffer stays inside the block.
    for (int32_t r = buffer.minY; r <= buffer.maxY; ++r) {
        for (int32_t c = buffer.minX; c <= buffer.maxX; ++c) {
            buffer.slx8[r][c][7] = r + c;
        }
    }
    ASSERT_EQ(vrk::qz::allocImageBufferIn(kept, 32, 48, 2, 2, QZ_IM_EL_US, buffer, 0), 0);
    EXPECT_EQ(kept.block, first);
    EXPECT_EQ(kept.bytes, firstBytes);
    EXPECT_EQ(buffer.minY, -2);
    EXPECT_EQ(buffer.maxX, 49);
    ASSERT_EQ(vrk::qz::allocImageBufferIn(kept, 128, 128, 8, 16, QZ_IM_EL_SLX8, buffer, 0), 0);
    EXPECT_GT(kept.bytes, firstBytes);
    EXPECT_EQ(buffer.allocation, kept.block);
    buffer.slx8[buffer.maxY][buffer.maxX][7] = 1;
    // A refused layout leaves the block as it was.
    const KeptBlock before = kept;
    EXPECT_NE(vrk::qz::allocImageBufferIn(kept, 16, 16, 0, 0, 9, buffer, 0), 0);
    EXPECT_EQ(kept.block, before.block);
    vrk::qz::freeKeptBlock(kept);
    EXPECT_EQ(kept.block, nullptr);
    EXPECT_EQ(kept.bytes, 0u);
}

TEST(KeptSlotBlocksTest, TheLargerBlockStaysAndATakerBesideFindsNone) {
    KeptSlotBlocks store;
    SlotBlocks first;
    QZ_ImageBuffer buffer{};
    ASSERT_EQ(vrk::qz::allocImageBufferIn(first[SlotBuffer::Input], 100, 100, 0, 0, QZ_IM_EL_US,
                                          buffer, 0),
              0);
    const void* const large = first[SlotBuffer::Input].block;
    store.give(3, first);
    EXPECT_EQ(first[SlotBuffer::Input].block, nullptr);

    SlotBlocks taken;
    store.take(3, taken);
    EXPECT_EQ(taken[SlotBuffer::Input].block, large);
    // While one restore holds the slot's blocks another starts empty.
    SlotBlocks beside;
    store.take(3, beside);
    EXPECT_EQ(beside[SlotBuffer::Input].block, nullptr);
    ASSERT_EQ(vrk::qz::allocImageBufferIn(beside[SlotBuffer::Input], 10, 10, 0, 0, QZ_IM_EL_US,
                                          buffer, 0),
              0);
    // Given back in either order, the larger block is the one kept.
    store.give(3, beside);
    store.give(3, taken);
    SlotBlocks again;
    store.take(3, again);
    EXPECT_EQ(again[SlotBuffer::Input].block, large);
    store.give(3, again);
    // Slots are kept apart.
    SlotBlocks other;
    store.take(4, other);
    EXPECT_EQ(other[SlotBuffer::Input].block, nullptr);
}

}  // namespace
