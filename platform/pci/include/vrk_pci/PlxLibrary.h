#pragma once

#include <vrk_pci/CardDevice.h>
#include <vrk_pci/PciExport.h>

#include <cstdint>

namespace vrk::pci {

// The PCI bridge on the scanner board and the parameters of its accesses.
inline constexpr uint32_t kPlxVendorId = 0x10B5;
inline constexpr uint32_t kPlx9054DeviceId = 0x9054;
inline constexpr int kBoardAddressSpace = 2;
inline constexpr int kBlockTransferMode = 2;

// An open card. Its first field is the kernel-driver handle through which
// buffers are locked for DMA.
struct CardHandle;

// The operations the driver makes on the bridge library. A card handle comes
// from openCard and stays valid until closeCard; the accesses do nothing (and
// reads give all bits set) on a null handle.
VRK_PCI_EXPORT bool kernelDevicePresent();
VRK_PCI_EXPORT int countCards(uint32_t vendorId, uint32_t deviceId);
VRK_PCI_EXPORT bool openCard(CardHandle** card, uint32_t vendorId, uint32_t deviceId,
                             int cardNumber);
VRK_PCI_EXPORT bool querySlot(const CardHandle* card, SlotRecord& slot);
// The card's PCI subsystem id; 0 on a null handle.
VRK_PCI_EXPORT uint32_t querySubsystemId(const CardHandle* card);
VRK_PCI_EXPORT void closeCard(CardHandle* card);
VRK_PCI_EXPORT void* kernelHandle(const CardHandle* card);

VRK_PCI_EXPORT uint32_t readLocalRegister(const CardHandle* card, uint32_t offset);
VRK_PCI_EXPORT void writeLocalRegister(const CardHandle* card, uint32_t offset, uint32_t value);

VRK_PCI_EXPORT uint32_t readSpaceWord(const CardHandle* card, int space, uint32_t address);
VRK_PCI_EXPORT void writeSpaceWord(const CardHandle* card, int space, uint32_t address,
                                   uint32_t value);

// Block transfers of byteCount bytes (whole words) from or to consecutive
// local addresses.
VRK_PCI_EXPORT void readBlock(const CardHandle* card, uint32_t address, void* buffer,
                              uint32_t byteCount, int space, int mode);
VRK_PCI_EXPORT void writeBlock(const CardHandle* card, uint32_t address, const void* buffer,
                               uint32_t byteCount, int space, int mode);

}  // namespace vrk::pci
