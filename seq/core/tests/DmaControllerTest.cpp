/*
 * Tests the page list, the DMA descriptor chain and the frame memory against a KernelDevice that
 * each fixture test installs in SetUp and removes in TearDown, using its lock count to see what is
 * held. PhysicalAddressList locks a buffer and splits it into runs of physical pages, which
 * sub-blocks and incremental look-ups then walk. DmaController takes such a list over its frame
 * memory, gathers the pieces of each block, turns them into one descriptor per contiguous stretch
 * of each frame in finishDMA, and links the descriptors in setupforTransfer. CineMemory owns a
 * buffer and takes a lock and a controller only when it is given a handle.
 */
#include <gtest/gtest.h>
#include <vrk_pci/DmaLock.h>
#include <vrk_pci/KernelDevice.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/PhysicalAddressList.h>
#include <vrk_utils/DataBlock.h>

#include <cstdlib>
#include <memory>

namespace {

using vrk::pci::KernelDevice;

// Runs of the kernel device's locks: groups of eight pages.
constexpr int kRunBytes = 8 * 4096;

// Each test makes a new KernelDevice and installs it, so lock counts start at 0 in every test.
// m_kernel keeps the device alive while it is installed, and handle is the raw pointer that the
// code under test receives.
class DmaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_kernel = std::make_shared<KernelDevice>();
        vrk::pci::installKernelDevice(m_kernel);
        handle = m_kernel.get();
    }
    void TearDown() override { vrk::pci::installKernelDevice(nullptr); }

    // A page-aligned buffer, so that every run is a whole group of pages.
    unsigned char* pageAligned(int size) {
        // Every size passed in is a multiple of 4096, as aligned_alloc needs. Buffers stay
        // allocated until the fixture is destroyed, so lists and descriptors can point into them
        // for the whole test.
        m_buffers.emplace_back(static_cast<unsigned char*>(std::aligned_alloc(4096, size)),
                               &std::free);
        return m_buffers.back().get();
    }

    int lockCount() const { return m_kernel->lockCount(); }
    // Maps a bus address back to a host pointer through the installed device; tests compare the
    // result with buffer + offset to check that a physical address lands on the right byte.
    void* busToHost(int address, int size) const {
        return vrk::pci::busToHost(handle, static_cast<uint32_t>(address),
                                   static_cast<uint32_t>(size));
    }

    void* handle = nullptr;

  private:
    std::shared_ptr<KernelDevice> m_kernel;
    std::vector<std::unique_ptr<unsigned char, decltype(&std::free)>> m_buffers;
};

TEST_F(DmaTest, PageListDescribesTheLockedBufferAndUnlocks) {
    unsigned char* buffer = pageAligned(5 * kRunBytes);
    PhysicalAddressList list;
    // 10000 bytes lie inside the first 8-page run of 32768 bytes, so the list holds a single run
    // of 10000 bytes and one lock.
    ASSERT_TRUE(list.create(buffer, 10000, handle));
    EXPECT_EQ(list.getAddrIndex(), 1);
    EXPECT_EQ(list.getOffetIndex(), 1);
    EXPECT_EQ(list.getPageSize(0), 10000);
    EXPECT_EQ(busToHost(list.getPhysicalAddress(9999), 1), buffer + 9999);
    // A run index past the last one gives size 0, and a negative index gives address 0.
    EXPECT_EQ(list.getPageSize(1), 0);
    EXPECT_EQ(list.getPageAddress(-1), 0);
    EXPECT_EQ(lockCount(), 1);

    // 3 * 32768 + 100 bytes need four runs, the last one 100 bytes long. The first lock is dropped
    // before the new one is taken, so the count stays at 1.
    ASSERT_TRUE(list.create(buffer, 3 * kRunBytes + 100, handle));
    EXPECT_EQ(lockCount(), 1);  // the earlier lock went first
    ASSERT_EQ(list.getAddrIndex(), 4);
    EXPECT_EQ(list.getPageSize(3), 100);
    for (int offset : {0, kRunBytes - 1, kRunBytes, 2 * kRunBytes + 5, 3 * kRunBytes + 99}) {
        EXPECT_EQ(busToHost(list.getPhysicalAddress(offset), 1), buffer + offset) << offset;
    }
    // A negative offset comes back unchanged, while the offset equal to the length, one past the
    // last byte, gives -1.
    EXPECT_EQ(list.getPhysicalAddress(-12), -12);
    EXPECT_EQ(list.getPhysicalAddress(3 * kRunBytes + 100), -1);

    list.release();
    EXPECT_EQ(lockCount(), 0);
    // With a null handle create fails and leaves the list with no runs.
    EXPECT_FALSE(list.create(buffer, 100, nullptr));
    EXPECT_EQ(list.getAddrIndex(), 0);
}

TEST_F(DmaTest, SubBlocksCutRunsAndStayInsideTheList) {
    unsigned char* buffer = pageAligned(3 * kRunBytes);
    PhysicalAddressList list;
    ASSERT_TRUE(list.create(buffer, 3 * kRunBytes, handle));

    PhysicalAddressList part;
    // 32768 + 904 is 904 bytes into run 1, and the 200 bytes that follow stay inside that run, so
    // the sub-block has one piece.
    ASSERT_TRUE(part.createSubBlock(&list, kRunBytes + 904, 200));
    ASSERT_EQ(part.getAddrIndex(), 1);
    EXPECT_EQ(part.getPageAddress(0), list.getPageAddress(1) + 904);
    EXPECT_EQ(part.getPageSize(0), 200);

    // Starting 96 bytes before the end of run 0, the 200 bytes split into 96 at the end of run 0
    // and 104 at the start of run 1.
    ASSERT_TRUE(part.createSubBlock(&list, kRunBytes - 96, 200));
    ASSERT_EQ(part.getAddrIndex(), 2);
    EXPECT_EQ(part.getPageSize(0), 96);
    EXPECT_EQ(part.getPageSize(1), 104);
    EXPECT_EQ(part.getPageAddress(1), list.getPageAddress(1));

    // Starting exactly on a run's end belongs to the next run.
    ASSERT_TRUE(part.createSubBlock(&list, 2 * kRunBytes, kRunBytes));
    ASSERT_EQ(part.getAddrIndex(), 1);
    EXPECT_EQ(part.getPageAddress(0), list.getPageAddress(2));

    // Starting ten bytes before the end, 11 bytes overrun the list by one. Like a negative start
    // this fails, and a failed call leaves the sub-block with no runs.
    EXPECT_FALSE(part.createSubBlock(&list, 3 * kRunBytes - 10, 11));
    EXPECT_FALSE(part.createSubBlock(&list, -1, 10));
    EXPECT_EQ(part.getAddrIndex(), 0);
}

TEST_F(DmaTest, IncrementalLookUpsStopAtTheEnd) {
    unsigned char* buffer = pageAligned(2 * kRunBytes);
    PhysicalAddressList list;
    ASSERT_TRUE(list.create(buffer, 2 * kRunBytes, handle));
    int run = 0;
    int offset = 0;
    // The run and the offset are updated in place. From run 0, offset 0, a step of 32768 + 16
    // lands 16 bytes into run 1.
    EXPECT_EQ(list.getNextIncrementalPhysicalAddress(&run, &offset, kRunBytes + 16),
              list.getPageAddress(1) + 16);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(offset, 16);
    // A step of another full run passes the end: the result is -1 and run is left equal to the run
    // count, 2.
    EXPECT_EQ(list.getNextIncrementalPhysicalAddress(&run, &offset, kRunBytes), -1);
    EXPECT_EQ(run, 2);
}

class DmaControllerTest : public DmaTest {
  protected:
    // The whole four-run frame memory is locked once here, which is the single lock that later
    // tests expect to remain.
    void SetUp() override {
        DmaTest::SetUp();
        memory = pageAligned(kMemory);
        ASSERT_TRUE(pages.create(memory, kMemory, handle));
        ASSERT_TRUE(controller.create(&pages, handle, memory, kMemory));
    }

    // Bytes the chain moves, checking that it walks the memory in order
    // from offset `from`.
    int chainBytes(int from) {
        int bytes = 0;
        for (int i = 0; i < controller.getDescriptorCount(); ++i) {
            const DmaDescriptor& d = controller.getDescriptors()[i];
            // Each descriptor must start where the previous one ended, so a chain that skips or
            // repeats bytes fails here.
            EXPECT_EQ(busToHost(static_cast<int>(d.pciAddress), static_cast<int>(d.byteCount)),
                      memory + from + bytes);
            EXPECT_EQ(d.localAddress, DmaController::kLocalAddress);
            EXPECT_EQ(d.next & 0xF, 9u);
            bytes += static_cast<int>(d.byteCount);
        }
        return bytes;
    }

    static constexpr int kMemory = 4 * kRunBytes;
    unsigned char* memory = nullptr;
    PhysicalAddressList pages;
    DmaController controller;
};

TEST_F(DmaControllerTest, PiecesOfABlockMergeAndUnknownKindsAreRefused) {
    // The two pieces of kind 0 follow each other at offsets 0 and 100, so they merge into one
    // piece of 200 bytes.
    ASSERT_TRUE(controller.addBlock(0, 0, 0));
    EXPECT_TRUE(controller.addPreTransfer(100, 0, false, 0));
    EXPECT_TRUE(controller.addPreTransfer(100, 0, false, 0));
    auto pieces = controller.getPreTransfers();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->offset, 0);
    EXPECT_EQ(pieces[0]->size, 200);

    // Kind 3 has no block and is refused. Kind 7 returns true but adds no piece, and a size of 0
    // is refused.
    EXPECT_FALSE(controller.addPreTransfer(100, 3, false, 0));
    EXPECT_TRUE(controller.addPreTransfer(100, 7, false, 0));
    EXPECT_FALSE(controller.addPreTransfer(0, 0, false, 0));
    EXPECT_EQ(controller.getPreTransfers().size(), 1u);

    // After cancelRemainingTransfers pieces are refused until deleteAll clears the controller.
    // With the tag flag set, a piece grows by the tag size.
    controller.cancelRemainingTransfers();
    EXPECT_FALSE(controller.addPreTransfer(100, 0, false, 0));
    controller.deleteAll();
    ASSERT_TRUE(controller.addBlock(0, 0, 0));
    EXPECT_TRUE(controller.addPreTransfer(100, 0, true, 0));
    EXPECT_EQ(controller.getPreTransfers()[0]->size, 100 + DataBlock::GetTagSize());
}

TEST_F(DmaControllerTest, ColourPiecesSitAtTheirOffsetBehindTheTag) {
    ASSERT_TRUE(controller.addBlock(1, 5000, 1000));
    EXPECT_TRUE(controller.addPreTransfer(200, 1, false, 300));
    auto pieces = controller.getPreTransfers();
    ASSERT_EQ(pieces.size(), 1u);
    // Block 1 starts at offset 1000, and the tag comes before its pieces: 1000 + 300 + tag size.
    EXPECT_EQ(pieces[0]->offset, 1000 + 300 + DataBlock::GetTagSize());
    EXPECT_EQ(pieces[0]->size, 200);
}

TEST_F(DmaControllerTest, OnePieceFramesMoveInOneTransferThatAReloadRebuilds) {
    ASSERT_TRUE(controller.addBlock(0, 0, 0));
    ASSERT_TRUE(controller.addPreTransfer(1000, 0, false, 0));
    controller.setFrameCount(50);
    // 50 frames of 1000 contiguous bytes make 50000 bytes, more than one 32768-byte run, so the
    // chain splits once into 32768 and 17232 bytes.
    ASSERT_TRUE(controller.finishDMA());
    const int descriptors = controller.getDescriptorCount();
    EXPECT_EQ(chainBytes(0), 50 * 1000);
    EXPECT_EQ(descriptors, 2);  // 50000 bytes cross one run boundary

    // A full reload describes the same frames, not the frames twice.
    ASSERT_TRUE(controller.finishDMA());
    EXPECT_EQ(controller.getDescriptorCount(), descriptors);
    EXPECT_EQ(chainBytes(0), 50 * 1000);
}

TEST_F(DmaControllerTest, SeveralPiecesRepeatPerFrameAtTheBlockStride) {
    ASSERT_TRUE(controller.addBlock(0, 3000, 0));
    ASSERT_TRUE(controller.addBlock(2, 3000, 1000));
    ASSERT_TRUE(controller.addPreTransfer(500, 0, false, 0));
    ASSERT_TRUE(controller.addPreTransfer(400, 2, false, 0));
    controller.setFrameCount(3);
    ASSERT_TRUE(controller.finishDMA());
    // The pieces do not touch (the first ends at 500, the second starts at 1000), so each frame
    // needs two descriptors, and each frame moves both offsets by the 3000 stride.
    ASSERT_EQ(controller.getDescriptorCount(), 6);
    const int expected[6][2] = {{0, 500},    {1000, 400}, {3000, 500},
                                {4000, 400}, {6000, 500}, {7000, 400}};
    for (int i = 0; i < 6; ++i) {
        const DmaDescriptor& d = controller.getDescriptors()[i];
        EXPECT_EQ(busToHost(static_cast<int>(d.pciAddress), 1), memory + expected[i][0]);
        EXPECT_EQ(static_cast<int>(d.byteCount), expected[i][1]);
    }
}

TEST_F(DmaControllerTest, ChainsThatCannotBeBuiltAreEmptyAndNeverStart) {
    controller.setFrameCount(10);
    EXPECT_FALSE(controller.finishDMA());  // no block
    ASSERT_TRUE(controller.addBlock(0, 0, 0));
    ASSERT_TRUE(controller.addPreTransfer(1000, 0, false, 0));
    controller.setFrameCount(0);
    EXPECT_FALSE(controller.finishDMA());
    controller.setFrameCount(kMemory / 1000 + 1);  // past the memory's end
    EXPECT_FALSE(controller.finishDMA());
    // 132 frames of 1000 bytes would need 132000 bytes, but the memory holds 131072. Each failed
    // finishDMA leaves no descriptors, so setupforTransfer then reports address 0 and takes no
    // lock.
    EXPECT_EQ(controller.getDescriptorCount(), 0);
    controller.setupforTransfer(true);
    EXPECT_EQ(controller.getFirstDMAAddr(), 0);
    EXPECT_EQ(lockCount(), 1);  // only the frame memory
}

TEST_F(DmaControllerTest, SetUpLinksTheChainIntoARingOrEndsIt) {
    ASSERT_TRUE(controller.addBlock(0, 0, 0));
    ASSERT_TRUE(controller.addPreTransfer(kRunBytes, 0, false, 0));
    controller.setFrameCount(4);
    ASSERT_TRUE(controller.finishDMA());
    const int count = controller.getDescriptorCount();
    // Each frame fills exactly one 32768-byte run, so four frames give four descriptors.
    ASSERT_EQ(count, 4);

    for (bool loop : {false, true}) {
        // Setup holds one lock beyond the frame memory's, and running it a second time does not
        // add another.
        controller.setupforTransfer(loop);
        EXPECT_EQ(lockCount(), 2);
        const int first = controller.getFirstDMAAddr();
        // The first address has bit 0 set. With its low four bits cleared, it maps back to
        // chain[0].
        ASSERT_EQ(first & 1, 1);
        const DmaDescriptor* chain = controller.getDescriptors();
        EXPECT_EQ(busToHost(first & ~0xF, 16), &chain[0]);
        for (int i = 0; i + 1 < count; ++i) {
            EXPECT_EQ(busToHost(static_cast<int>(chain[i].next & ~0xFu), 16), &chain[i + 1]);
            EXPECT_EQ(chain[i].next & 0xF, 9u);
        }
        const uint32_t last = chain[count - 1].next;
        // In a ring the last descriptor points back to chain[0]; otherwise its low bits carry
        // kEndOfChain next to the 9.
        if (loop) {
            EXPECT_EQ(busToHost(static_cast<int>(last & ~0xFu), 16), &chain[0]);
            EXPECT_EQ(last & 0xF, 9u);
        } else {
            EXPECT_EQ(last & 0xF, 9u | DmaController::kEndOfChain);
        }
    }
    // release drops the lock that setup took but keeps the frame memory's lock.
    controller.release();
    EXPECT_EQ(lockCount(), 1);
}

TEST_F(DmaControllerTest, AUserTransferIsOneDescriptor) {
    // The bus address and size are used as given, not looked up in the page list, and give a
    // single descriptor whose next holds only 9, with no address bits.
    controller.setUserTransfer(true, 0x1000, 256);
    ASSERT_TRUE(controller.finishDMA());
    ASSERT_EQ(controller.getDescriptorCount(), 1);
    const DmaDescriptor& d = controller.getDescriptors()[0];
    EXPECT_EQ(d.pciAddress, 0x1000u);
    EXPECT_EQ(d.byteCount, 256u);
    EXPECT_EQ(d.next, 9u);
}

TEST_F(DmaTest, CineMemoryLocksOnlyWithAHandleAndReleasesItsLock) {
    {
        // Without a handle there is no controller and no lock. With one, the memory is locked
        // once, and erase zeroes its bytes.
        CineMemory plain;
        ASSERT_TRUE(plain.create(4096));
        EXPECT_EQ(plain.getSize(), 4096);
        EXPECT_EQ(plain.getDmaController(), nullptr);
        EXPECT_EQ(lockCount(), 0);

        CineMemory locked;
        ASSERT_TRUE(locked.create(100000, handle));
        ASSERT_NE(locked.getDmaController(), nullptr);
        EXPECT_EQ(lockCount(), 1);
        locked.getBase()[5] = 7;
        locked.erase();
        EXPECT_EQ(locked.getBase()[5], 0);

        // Remaking the memory without a handle drops the lock and the DMA parts.
        ASSERT_TRUE(locked.create(2000));
        EXPECT_EQ(lockCount(), 0);
        EXPECT_EQ(locked.getDmaController(), nullptr);

        ASSERT_TRUE(locked.create(100000, handle));
        EXPECT_EQ(lockCount(), 1);
        // A size of 0 fails, and it still drops the earlier lock and leaves no base.
        EXPECT_FALSE(locked.create(0, handle));
        EXPECT_EQ(lockCount(), 0);
        EXPECT_EQ(locked.getBase(), nullptr);

        int stranger = 0;
        // A handle that is not the installed device fails and leaves the size at 0.
        EXPECT_FALSE(locked.create(4096, &stranger));
        EXPECT_EQ(locked.getSize(), 0);
        // This last lock is left held on purpose. Leaving the scope destroys the CineMemory, which
        // must release the lock for the count below to be 0.
        ASSERT_TRUE(locked.create(100000, handle));
    }
    EXPECT_EQ(lockCount(), 0);
}

}  // namespace
