#pragma once

#include <vrk_pci/CardDevice.h>
#include <vrk_pci/DmaLock.h>
#include <vrk_pci/PciExport.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vrk::pci {

// The stand-in for the kernel-mode PCI driver: whether its device node is
// there, the cards it sees, the cards opened through it, and the buffers it
// has locked for DMA with the synthetic bus addresses it gave them.
class VRK_PCI_EXPORT KernelDevice : public std::enable_shared_from_this<KernelDevice> {
  public:
    KernelDevice() = default;
    KernelDevice(const KernelDevice&) = delete;
    KernelDevice& operator=(const KernelDevice&) = delete;

    void plugIn(std::shared_ptr<CardDevice> card);
    void setPresent(bool present);
    void setOpenFails(bool fails);
    // While set, no buffer can be locked for DMA (the machine is out of
    // lockable memory).
    void setLockFails(bool fails);

    bool present() const;
    int countCards(uint32_t vendorId, uint32_t deviceId) const;
    // The index-th card of that vendor and device, or null (also when opening
    // is set to fail).
    std::shared_ptr<CardDevice> openCard(uint32_t vendorId, uint32_t deviceId, int index);
    void cardClosed();
    int openCardCount() const;

    bool lock(void* buffer, uint32_t byteCount, DmaLock& lock);
    bool unlock(const DmaLock& lock);
    void* busToHost(uint32_t busAddress, uint32_t byteCount) const;
    int lockCount() const;
    // Mapped runs that the search for free bus ranges has stepped over, so
    // that a test can hold a lock's search to about one pass over the map.
    uint64_t rangeSearchSteps() const;

  private:
    struct Run {
        uint8_t* host;
        uint32_t byteCount;
        uint64_t lockId;
    };

    // The first range of `pages` pages, with a free page after every run,
    // at `from` or above.
    bool findFreeRange(uint32_t pages, uint64_t from, uint32_t& start);

    mutable std::mutex m_mutex;
    bool m_present = true;
    bool m_openFails = false;
    bool m_lockFails = false;
    int m_openCards = 0;
    std::vector<std::shared_ptr<CardDevice>> m_cards;
    // Every mapped page range keyed by its first bus address. A lock's pages
    // are mapped in groups with a gap between them, so that a buffer crosses
    // several runs as it does on a real machine.
    std::map<uint32_t, Run> m_runs;
    std::map<uint64_t, std::vector<uint32_t>> m_locks;
    uint64_t m_nextLockId = 1;
    uint64_t m_rangeSearchSteps = 0;
};

// Installs the kernel device that the library operations use from now on.
// Null goes back to the environment's choice (see EnvironmentDeviceMaker).
VRK_PCI_EXPORT void installKernelDevice(std::shared_ptr<KernelDevice> device);

// Makes the kernel device a process sees when none is installed, from the
// value of VRK_SIMULATED_BOARD (null when it is unset).
using EnvironmentDeviceMaker = std::shared_ptr<KernelDevice> (*)(const char* value);

// The simulated board registers its maker when the library is loaded: with
// VRK_SIMULATED_BOARD=2 or 3 a healthy board of that generation is present,
// with anything else none. Without a maker the kernel device has no cards.
VRK_PCI_EXPORT void registerEnvironmentDeviceMaker(EnvironmentDeviceMaker maker);

// The kernel device in use; never null.
VRK_PCI_EXPORT std::shared_ptr<KernelDevice> currentKernelDevice();

}  // namespace vrk::pci
