#pragma once

#include <vrk_pci/PciExport.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vrk::pci {

class KernelDevice;

// Where a card sits on the bus, as the slot query reports it.
struct SlotRecord {
    uint32_t bus = 0;
    uint32_t slot = 0;
    uint32_t function = 0;
};

// One PCI card as the bus sees it: the local configuration registers of its
// bridge and the address spaces behind the bridge. The simulated board is the
// only implementation.
class VRK_PCI_EXPORT CardDevice {
  public:
    virtual ~CardDevice();

    virtual uint32_t vendorId() const = 0;
    virtual uint32_t deviceId() const = 0;
    virtual SlotRecord slot() const = 0;
    // The PCI subsystem id, which a scanner board sets to its generation; 0
    // for a card that sets none.
    virtual uint32_t subsystemId() const;

    virtual uint32_t readLocalConfig(uint32_t offset) = 0;
    virtual void writeLocalConfig(uint32_t offset, uint32_t value) = 0;

    virtual uint32_t readSpace(int space, uint32_t address) = 0;
    virtual void writeSpace(int space, uint32_t address, uint32_t value) = 0;

    // Block transfers of whole 32-bit words from consecutive addresses. The
    // defaults go word by word.
    virtual void readBlock(int space, uint32_t address, uint32_t* words, size_t count);
    virtual void writeBlock(int space, uint32_t address, const uint32_t* words, size_t count);

    // Called when the card is plugged into a kernel device, so that a bus
    // master can reach host memory through it.
    virtual void attachTo(const std::shared_ptr<KernelDevice>& kernel);
};

}  // namespace vrk::pci
