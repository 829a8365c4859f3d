#include <vrk_driver/DmaBufferLock.h>
#include <vrk_pci/DmaLock.h>

#include <cstdio>

namespace vrk::driver {
namespace {

// Bus addresses lie below 2^31.
constexpr uint32_t kBusAddressLimit = 0x80000000u;

}  // namespace

// The kernel device's own record of the lock, which it wants back to unlock.
struct DmaBufferLock::KernelLock {
    vrk::pci::DmaLock lock;
};

std::unique_ptr<DmaBufferLock> DmaBufferLock::lock(void* kernelHandle, void* buffer,
                                                   uint32_t byteCount) {
    // Such a buffer can never be mapped: the kernel device would only look
    // for room while it holds the lock the running DMA needs.
    if (byteCount >= kBusAddressLimit) {
        std::fprintf(stderr,
                     "DmaBufferLock::lock - A buffer of %u bytes does not fit below bus address "
                     "0x80000000\n",
                     byteCount);
        return nullptr;
    }
    auto kernelLock = std::make_unique<KernelLock>();
    if (!vrk::pci::lockDmaBuffer(kernelHandle, buffer, byteCount, kernelLock->lock)) {
        return nullptr;
    }
    return std::unique_ptr<DmaBufferLock>(new DmaBufferLock(kernelHandle, std::move(kernelLock)));
}

DmaBufferLock::DmaBufferLock(void* kernelHandle, std::unique_ptr<KernelLock> kernelLock)
    : m_kernelHandle(kernelHandle), m_kernelLock(std::move(kernelLock)) {
    m_pages.reserve(m_kernelLock->lock.pages.size());
    for (const vrk::pci::PageRun& run : m_kernelLock->lock.pages) {
        m_pages.push_back({run.busAddress, run.byteCount});
    }
}

DmaBufferLock::~DmaBufferLock() {
    vrk::pci::unlockDmaBuffer(m_kernelHandle, m_kernelLock->lock);
}

}  // namespace vrk::driver
