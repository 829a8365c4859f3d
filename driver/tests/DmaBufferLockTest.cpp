#include <vrk_driver/DmaBufferLock.h>

#include <memory>
#include <string>
#include <vector>

#include "DriverTestSupport.h"

using vrk::driver::DmaBufferLock;
using vrk::test::SimulatedBoardTest;

namespace {

class DmaBufferLockTest : public SimulatedBoardTest {
  protected:
    void SetUp() override {
        SimulatedBoardTest::SetUp();
        m_driver.reset(QelDriverFactory::newDriver(3));
        ASSERT_TRUE(m_driver->init(false));
        handle = m_driver->getWinDriverHandle();
    }

    void* handle = nullptr;

  private:
    std::unique_ptr<QelDriver> m_driver;
};

// Bus addresses lie below 2^31: a buffer that large is refused before the
// kernel device is asked, so it never holds the device (and with it the
// running DMA) while it looks for room that cannot be there. The buffer is
// never touched, so a small one stands for the size claimed.
TEST_F(DmaBufferLockTest, BuffersBeyondTheBusAddressesAreRefusedAtOnce) {
    std::vector<char> buffer(4096);
    for (uint32_t size : {0x80000000u, 0x80001000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        const uint64_t searched = kernel().rangeSearchSteps();
        testing::internal::CaptureStderr();
        EXPECT_EQ(DmaBufferLock::lock(handle, buffer.data(), size), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DmaBufferLock::lock - A buffer of " + std::to_string(size) +
                      " bytes does not fit below bus address 0x80000000\n");
        EXPECT_EQ(kernel().rangeSearchSteps(), searched) << "no room was looked for";
        EXPECT_EQ(kernel().lockCount(), 0);
    }

    // The device is free for the next lock.
    auto lock = DmaBufferLock::lock(handle, buffer.data(), 4096);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(vrk::pci::busToHost(handle, lock->pages().front().busAddress, 4096), buffer.data());
}

}  // namespace
