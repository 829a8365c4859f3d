/*
 * Implements the bridge library over the kernel device in use. openCard takes a card from
 * currentKernelDevice and wraps it in a heap CardHandle together with that kernel device. Every
 * register and block access forwards to the card, and closeCard tells the kernel device before
 * freeing the handle. On a null handle, accesses do nothing or read all bits set. The DMA
 * functions act only when the kernel handle is the address of the current kernel device, so a
 * handle kept from a device that has since been replaced locks, unlocks and maps nothing.
 */
#include <vrk_pci/KernelDevice.h>
#include <vrk_pci/PlxLibrary.h>

#include <vector>

namespace vrk::pci {

struct CardHandle {
    // First field: the kernel-driver handle, as the driver hands it on.
    KernelDevice* kernel;
    // Keeps the kernel device alive as long as the handle, even after another is installed, so
    // that closeCard can still report the close to it.
    std::shared_ptr<KernelDevice> kernelOwner;
    std::shared_ptr<CardDevice> device;
    SlotRecord slot;
};

bool kernelDevicePresent() {
    return currentKernelDevice()->present();
}

int countCards(uint32_t vendorId, uint32_t deviceId) {
    return currentKernelDevice()->countCards(vendorId, deviceId);
}

bool openCard(CardHandle** card, uint32_t vendorId, uint32_t deviceId, int cardNumber) {
    if (card == nullptr) {
        return false;
    }
    *card = nullptr;
    auto kernel = currentKernelDevice();
    auto device = kernel->openCard(vendorId, deviceId, cardNumber);
    if (!device) {
        return false;
    }
    // The slot is read once at open; querySlot returns this copy.
    const SlotRecord slot = device->slot();
    *card = new CardHandle{kernel.get(), kernel, std::move(device), slot};
    return true;
}

bool querySlot(const CardHandle* card, SlotRecord& slot) {
    if (card == nullptr) {
        return false;
    }
    slot = card->slot;
    return true;
}

uint32_t querySubsystemId(const CardHandle* card) {
    return card == nullptr ? 0 : card->device->subsystemId();
}

void closeCard(CardHandle* card) {
    if (card == nullptr) {
        return;
    }
    // Lowers the kernel device's count of open cards before the handle and its shared references
    // are freed.
    card->kernelOwner->cardClosed();
    delete card;
}

void* kernelHandle(const CardHandle* card) {
    return card == nullptr ? nullptr : card->kernel;
}

uint32_t readLocalRegister(const CardHandle* card, uint32_t offset) {
    return card == nullptr ? 0xFFFFFFFFu : card->device->readLocalConfig(offset);
}

void writeLocalRegister(const CardHandle* card, uint32_t offset, uint32_t value) {
    if (card != nullptr) {
        card->device->writeLocalConfig(offset, value);
    }
}

uint32_t readSpaceWord(const CardHandle* card, int space, uint32_t address) {
    return card == nullptr ? 0xFFFFFFFFu : card->device->readSpace(space, address);
}

void writeSpaceWord(const CardHandle* card, int space, uint32_t address, uint32_t value) {
    if (card != nullptr) {
        card->device->writeSpace(space, address, value);
    }
}

void readBlock(const CardHandle* card, uint32_t address, void* buffer, uint32_t byteCount,
               int space, int /*mode*/) {
    if (card == nullptr || buffer == nullptr) {
        return;
    }
    // Only whole words are moved: a byteCount of 10 transfers 2 words and leaves the last 2 bytes
    // untouched.
    card->device->readBlock(space, address, static_cast<uint32_t*>(buffer), byteCount / 4);
}

void writeBlock(const CardHandle* card, uint32_t address, const void* buffer, uint32_t byteCount,
                int space, int /*mode*/) {
    if (card == nullptr || buffer == nullptr) {
        return;
    }
    card->device->writeBlock(space, address, static_cast<const uint32_t*>(buffer), byteCount / 4);
}

namespace {

// Kernel handles are checked against the device in use, so that a stale or
// foreign handle locks nothing.
std::shared_ptr<KernelDevice> kernelFor(void* handle) {
    auto kernel = currentKernelDevice();
    // A handle from a kernel device that is no longer current compares unequal and gives null.
    return handle != nullptr && handle == kernel.get() ? kernel : nullptr;
}

}  // namespace

bool lockDmaBuffer(void* kernelHandle, void* buffer, uint32_t byteCount, DmaLock& lock) {
    auto kernel = kernelFor(kernelHandle);
    if (!kernel) {
        lock = DmaLock{};
        return false;
    }
    return kernel->lock(buffer, byteCount, lock);
}

bool unlockDmaBuffer(void* kernelHandle, const DmaLock& lock) {
    auto kernel = kernelFor(kernelHandle);
    return kernel && kernel->unlock(lock);
}

void* busToHost(void* kernelHandle, uint32_t busAddress, uint32_t byteCount) {
    auto kernel = kernelFor(kernelHandle);
    return kernel ? kernel->busToHost(busAddress, byteCount) : nullptr;
}

}  // namespace vrk::pci
