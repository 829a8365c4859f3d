/*
 * Tests of MemoryBlock's owned buffer: Alloc must hand back a 16-byte-aligned, zero-filled buffer,
 * or null for a size of zero or below. Clear may only fill a buffer the block holds, and copy
 * construction and assignment must give each block its own aligned copy of the bytes. The helper
 * allBytesAre reads through Ptr and GetSize, so its checks hold only while those two agree with
 * the last Alloc.
 */
#include <gtest/gtest.h>
#include <vrk_utils/MemoryBlock.h>

#include <cstdint>
#include <vector>

namespace {

// Returns true for an empty block, because the loop does not run when GetSize is 0.
bool allBytesAre(const MemoryBlock& block, unsigned char value) {
    for (int i = 0; i < block.GetSize(); ++i) {
        if (block.Ptr()[i] != value)
            return false;
    }
    return true;
}

TEST(MemoryBlock, AllocGivesAlignedZeroedBytes) {
    MemoryBlock block;
    EXPECT_EQ(block.Alloc(0), nullptr);
    EXPECT_EQ(block.Alloc(-5), nullptr);
    EXPECT_EQ(block.GetSize(), 0);
    EXPECT_EQ(block.Ptr(), nullptr);

    void* data = block.Alloc(100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data, block.Ptr());
    // 100 is not a multiple of 16, so this shows the address itself is aligned and not just the
    // size.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(block.GetSize(), 100);
    EXPECT_TRUE(allBytesAre(block, 0));

    // A new allocation replaces the old one; a refused one empties the block.
    ASSERT_NE(block.Alloc(33), nullptr);
    EXPECT_EQ(block.GetSize(), 33);
    // Refusing a zero size also drops the 33-byte buffer, so GetSize falls back to 0.
    EXPECT_EQ(block.Alloc(0), nullptr);
    EXPECT_EQ(block.GetSize(), 0);
}

TEST(MemoryBlock, ClearFillsOnlyAHeldBuffer) {
    MemoryBlock block;
    EXPECT_FALSE(block.Clear(1));
    ASSERT_NE(block.Alloc(40), nullptr);
    // 0x1A7 has the low byte 0xA7, which is what every byte must hold afterwards.
    EXPECT_TRUE(block.Clear(0x1A7));  // only the low byte is the fill
    EXPECT_TRUE(allBytesAre(block, 0xA7));
    block.Free();
    EXPECT_EQ(block.Ptr(), nullptr);
    EXPECT_FALSE(block.Clear(1));
}

TEST(MemoryBlock, CopiesOwnTheirBytes) {
    MemoryBlock source;
    ASSERT_NE(source.Alloc(24), nullptr);
    for (int i = 0; i < 24; ++i) source.Ptr()[i] = static_cast<unsigned char>(i);

    MemoryBlock copy(source);
    MemoryBlock assigned;
    ASSERT_NE(assigned.Alloc(5), nullptr);
    assigned = source;
    for (const MemoryBlock* b : {&copy, &assigned}) {
        ASSERT_EQ(b->GetSize(), 24);
        // A different pointer shows the copy got its own buffer rather than sharing the source's.
        EXPECT_NE(b->Ptr(), source.Ptr());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Ptr()) % 16, 0u);
        EXPECT_EQ(std::vector<unsigned char>(b->Ptr(), b->Ptr() + 24),
                  std::vector<unsigned char>(source.Ptr(), source.Ptr() + 24));
    }

    unsigned char* before = source.Ptr();
    MemoryBlock& self = source;
    // Self-assignment through a reference must keep the same buffer in place, not free and
    // reallocate it.
    source = self;
    EXPECT_EQ(source.Ptr(), before);
    EXPECT_EQ(source.GetSize(), 24);

    MemoryBlock empty;
    // Assigning an empty block releases the 24 bytes that assigned held.
    assigned = empty;
    EXPECT_EQ(assigned.Ptr(), nullptr);
    EXPECT_EQ(assigned.GetSize(), 0);
}

}  // namespace
