/*
 * Tests DMA locking through lockDmaBuffer, unlockDmaBuffer and busToHost on a freshly installed
 * simulated board whose kernel device address serves as the handle. The tests check that page runs
 * cover an unaligned buffer in order and map back to it, and that separate locks never share bus
 * bytes. They also check that a large lock's search stays near one pass over the map while still
 * using a lower gap, and that bad handles, buffers or sizes lock nothing.
 */
#include <gtest/gtest.h>
#include <vrk_board/vrk_board.h>
#include <vrk_pci/vrk_pci.h>

#include <cstring>
#include <vector>

namespace {

using vrk::pci::DmaLock;

class DmaLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_installed = vrk::board::installSimulatedBoard(vrk::board::BoardConfig{});
        // The DMA functions accept this address only while this kernel device is the current one.
        handle = m_installed.kernel.get();
    }
    void TearDown() override { vrk::board::uninstallSimulatedBoard(); }

    void* handle = nullptr;

  private:
    vrk::board::InstalledBoards m_installed;
};

TEST_F(DmaLockTest, PageRunsCoverTheBufferAndMapBack) {
    // Not page aligned, and long enough to need several runs.
    std::vector<uint8_t> memory(200 * 1024 + 123);
    uint8_t* buffer = memory.data() + 100;
    // From offset 100 this spans 38 or 39 pages, depending on where the buffer falls in its page;
    // in groups of eight pages that gives five runs.
    const uint32_t size = 150 * 1024 + 7;
    DmaLock lock;
    ASSERT_TRUE(vrk::pci::lockDmaBuffer(handle, buffer, size, lock));
    ASSERT_GT(lock.pages.size(), 1u);
    EXPECT_NE(lock.id, 0u);

    uint32_t covered = 0;
    for (const auto& run : lock.pages) {
        EXPECT_LT(uint64_t{run.busAddress} + run.byteCount, 0x80000000ull);
        EXPECT_NE(run.busAddress, 0u);
        EXPECT_EQ(vrk::pci::busToHost(handle, run.busAddress, run.byteCount), buffer + covered);
        // A run ends where the next host page ends, except the last one.
        covered += run.byteCount;
    }
    EXPECT_EQ(covered, size);
    // Runs are not contiguous on the bus.
    EXPECT_NE(lock.pages[0].busAddress + lock.pages[0].byteCount, lock.pages[1].busAddress);
    // Nothing maps across the end of a run.
    const auto& first = lock.pages[0];
    // busToHost takes the run starting at or below the address and rejects any offset + byteCount
    // beyond that run's length.
    EXPECT_EQ(vrk::pci::busToHost(handle, first.busAddress, first.byteCount + 1), nullptr);

    EXPECT_TRUE(vrk::pci::unlockDmaBuffer(handle, lock));
    // Unlocking erases the lock's runs, so lookups inside them fail, and a second unlock finds no
    // such lock id.
    EXPECT_EQ(vrk::pci::busToHost(handle, first.busAddress, 4), nullptr);
    EXPECT_FALSE(vrk::pci::unlockDmaBuffer(handle, lock));
}

TEST_F(DmaLockTest, LocksDoNotOverlapOnTheBus) {
    std::vector<uint8_t> a(64 * 1024), b(64 * 1024);
    DmaLock lockA, lockB;
    ASSERT_TRUE(vrk::pci::lockDmaBuffer(handle, a.data(), static_cast<uint32_t>(a.size()), lockA));
    ASSERT_TRUE(vrk::pci::lockDmaBuffer(handle, b.data(), static_cast<uint32_t>(b.size()), lockB));
    for (const auto& runA : lockA.pages) {
        for (const auto& runB : lockB.pages) {
            const bool apart = runA.busAddress + runA.byteCount <= runB.busAddress ||
                               runB.busAddress + runB.byteCount <= runA.busAddress;
            EXPECT_TRUE(apart);
        }
    }
    EXPECT_TRUE(vrk::pci::unlockDmaBuffer(handle, lockA));
    EXPECT_TRUE(vrk::pci::unlockDmaBuffer(handle, lockB));
}

// A large buffer is mapped in hundreds of runs while the running DMA waits
// for the device: finding room for them passes over the map about once, not
// once per run, and still leaves every earlier lock where it was.
TEST_F(DmaLockTest, LargeLockSearchesTheBusMapAboutOnce) {
    auto& kernel = *vrk::pci::currentKernelDevice();
    std::vector<uint8_t> small(64 * 1024), kept(64 * 1024), large(16 * 1024 * 1024 + 5);
    DmaLock smallLock, keptLock, largeLock;
    // Both small locks are placed low on the bus; unlocking the first leaves a gap below the kept
    // one.
    ASSERT_TRUE(vrk::pci::lockDmaBuffer(handle, small.data(), 64 * 1024, smallLock));
    ASSERT_TRUE(vrk::pci::lockDmaBuffer(handle, kept.data(), 64 * 1024, keptLock));
    // A gap below the kept lock, as a buffer freed earlier leaves it.
    ASSERT_TRUE(vrk::pci::unlockDmaBuffer(handle, smallLock));

    const uint64_t stepsBefore = kernel.rangeSearchSteps();
    const uint32_t size = static_cast<uint32_t>(large.size());
    // 16 MiB + 5 bytes spans 4097 or 4098 pages, which in eight-page groups gives 513 runs, hence
    // more than 500.
    ASSERT_TRUE(vrk::pci::lockDmaBuffer(handle, large.data(), size, largeLock));
    const uint64_t runs = largeLock.pages.size();
    ASSERT_GT(runs, 500u);
    // Allows about three map entries stepped over per run, plus some slack.
    EXPECT_LE(kernel.rangeSearchSteps() - stepsBefore, 3 * runs + 10);

    uint32_t covered = 0;
    for (const auto& run : largeLock.pages) {
        EXPECT_EQ(vrk::pci::busToHost(handle, run.busAddress, run.byteCount),
                  large.data() + covered);
        covered += run.byteCount;
        for (const auto& other : keptLock.pages) {
            EXPECT_TRUE(run.busAddress + run.byteCount <= other.busAddress ||
                        other.busAddress + other.byteCount <= run.busAddress);
        }
    }
    EXPECT_EQ(covered, size);
    // The search for the first group starts at the bus base, so that eight-page group lands in the
    // freed gap.
    EXPECT_LT(largeLock.pages.front().busAddress, keptLock.pages.front().busAddress)
        << "the gap below is used first";
    EXPECT_TRUE(vrk::pci::unlockDmaBuffer(handle, largeLock));
    EXPECT_TRUE(vrk::pci::unlockDmaBuffer(handle, keptLock));
}

TEST_F(DmaLockTest, BadRequestsLockNothing) {
    std::vector<uint8_t> memory(4096);
    DmaLock lock;
    int foreign = 0;
    // A handle that is not the current kernel device's address is rejected, and so is a null
    // handle, before any lock is tried.
    EXPECT_FALSE(vrk::pci::lockDmaBuffer(&foreign, memory.data(), 4096, lock));
    EXPECT_FALSE(vrk::pci::lockDmaBuffer(nullptr, memory.data(), 4096, lock));
    EXPECT_FALSE(vrk::pci::lockDmaBuffer(handle, nullptr, 4096, lock));
    EXPECT_FALSE(vrk::pci::lockDmaBuffer(handle, memory.data(), 0, lock));
    // Every failed call resets the lock first, so no page runs are left in it.
    EXPECT_TRUE(lock.pages.empty());
    EXPECT_EQ(vrk::pci::busToHost(&foreign, 0x100000, 4), nullptr);
}

TEST(PlxLibraryTest, NullCardHandleIsHarmless) {
    EXPECT_EQ(vrk::pci::readLocalRegister(nullptr, 0x6C), 0xFFFFFFFFu);
    EXPECT_EQ(vrk::pci::readSpaceWord(nullptr, 2, 0), 0xFFFFFFFFu);
    vrk::pci::writeSpaceWord(nullptr, 2, 0, 1);
    vrk::pci::closeCard(nullptr);
    EXPECT_EQ(vrk::pci::kernelHandle(nullptr), nullptr);
    vrk::pci::SlotRecord slot;
    EXPECT_FALSE(vrk::pci::querySlot(nullptr, slot));
}

}  // namespace
