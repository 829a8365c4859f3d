#pragma once

#include <vrk_driver/vrk_driver_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vrk::driver {

// A user buffer locked for bus-master DMA through the kernel-driver handle of
// an open card, with the physically contiguous runs it occupies. The lock
// holds as long as the object: memories above the driver describe their
// descriptor chains with it without reaching the kernel device themselves.
class VRK_DRIVER_EXPORT DmaBufferLock {
  public:
    // A run of physically contiguous bytes. Bus addresses are 32-bit and
    // below 2^31.
    struct PageRun {
        uint32_t busAddress = 0;
        uint32_t byteCount = 0;
    };

    // Locks byteCount bytes at buffer. Null for an unknown handle, a null
    // buffer, a size of 0 or when the bus address space is exhausted; a size
    // of 2^31 bytes or more is refused at once, with a line on standard error.
    static std::unique_ptr<DmaBufferLock> lock(void* kernelHandle, void* buffer,
                                               uint32_t byteCount);

    DmaBufferLock(const DmaBufferLock&) = delete;
    DmaBufferLock& operator=(const DmaBufferLock&) = delete;
    ~DmaBufferLock();

    // The buffer's runs in memory order.
    const std::vector<PageRun>& pages() const { return m_pages; }

  private:
    struct KernelLock;

    DmaBufferLock(void* kernelHandle, std::unique_ptr<KernelLock> kernelLock);

    void* m_kernelHandle;
    std::unique_ptr<KernelLock> m_kernelLock;
    std::vector<PageRun> m_pages;
};

}  // namespace vrk::driver
