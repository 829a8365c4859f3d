// The slots' blocks kept between restores: a block is reused while it fits
// (large enough, at most twice the size), the block given back last stays,
// and a restore beside another finds none to share.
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
    // A buffer needing more than half the block reuses it.
    ASSERT_EQ(vrk::qz::allocImageBufferIn(kept, 56, 56, 8, 16, QZ_IM_EL_SLX8, buffer, 0), 0);
    EXPECT_EQ(kept.block, first);
    EXPECT_EQ(kept.bytes, firstBytes);
    // A much smaller one gives the excess back.
    ASSERT_EQ(vrk::qz::allocImageBufferIn(kept, 32, 48, 2, 2, QZ_IM_EL_US, buffer, 0), 0);
    EXPECT_LT(kept.bytes, firstBytes / 2);
    EXPECT_EQ(buffer.allocation, kept.block);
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

TEST(KeptSlotBlocksTest, TheBlockGivenBackLastStaysAndATakerBesideFindsNone) {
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
    // The block given back last replaces the one kept: what is held is what
    // the last restore used.
    const std::size_t besideBytes = beside[SlotBuffer::Input].bytes;
    store.give(3, taken);
    store.give(3, beside);
    EXPECT_EQ(store.bytes(), besideBytes);
    SlotBlocks again;
    store.take(3, again);
    EXPECT_NE(again[SlotBuffer::Input].block, nullptr);
    EXPECT_LT(again[SlotBuffer::Input].bytes, 100u * 100u * 2u);
    store.give(3, again);
    store.release();
    EXPECT_EQ(store.bytes(), 0u);
    // Slots are kept apart.
    SlotBlocks other;
    store.take(4, other);
    EXPECT_EQ(other[SlotBuffer::Input].block, nullptr);
}

}  // namespace
