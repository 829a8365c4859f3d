/*
 * Default card behaviour: subsystem id 0, nothing to do on attach, and block transfers split into
 * single-word accesses through readSpace and writeSpace.
 */
#include <vrk_pci/CardDevice.h>

namespace vrk::pci {

CardDevice::~CardDevice() = default;

uint32_t CardDevice::subsystemId() const {
    return 0;
}

void CardDevice::readBlock(int space, uint32_t address, uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Word i lies at address + 4 * i, so count words cover 4 * count bytes.
        words[i] = readSpace(space, address + static_cast<uint32_t>(4 * i));
    }
}

void CardDevice::writeBlock(int space, uint32_t address, const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        writeSpace(space, address + static_cast<uint32_t>(4 * i), words[i]);
    }
}

void CardDevice::attachTo(const std::shared_ptr<KernelDevice>&) {}

}  // namespace vrk::pci
