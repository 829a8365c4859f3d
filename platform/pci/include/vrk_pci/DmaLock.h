#pragma once

#include <vrk_pci/PciExport.h>

#include <cstdint>
#include <vector>

namespace vrk::pci {

// A run of physically contiguous bytes of a locked buffer. Bus addresses are
// 32-bit and below 2^31.
struct PageRun {
    uint32_t busAddress = 0;
    uint32_t byteCount = 0;
};

// What locking a user buffer for DMA gives back: the lock's id (0: nothing
// locked) and the buffer's page runs in memory order.
struct DmaLock {
    uint64_t id = 0;
    std::vector<PageRun> pages;
};

// Locks byteCount bytes at buffer through the kernel-driver handle of an open
// card. False (and an empty lock) for an unknown handle, a null buffer, a
// size of 0 or when the bus address space is exhausted.
VRK_PCI_EXPORT bool lockDmaBuffer(void* kernelHandle, void* buffer, uint32_t byteCount,
                                  DmaLock& lock);

// Releases a lock made through the same handle. False for an unknown lock.
VRK_PCI_EXPORT bool unlockDmaBuffer(void* kernelHandle, const DmaLock& lock);

// The host memory behind byteCount bytes from a bus address, or null when
// they do not lie inside one run of a buffer locked through this handle.
VRK_PCI_EXPORT void* busToHost(void* kernelHandle, uint32_t busAddress, uint32_t byteCount);

}  // namespace vrk::pci
