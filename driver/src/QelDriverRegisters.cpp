/*
 * Reads and writes the board's address space through the PCI library. It covers two direct words
 * (control and select), a window of 32-bit words reached by index, block transfers into that
 * window, and bit-serial FPGA configuration data. FPGA registers are read by switching the select
 * word to the register bank around a window read. Each access first asks openBoard for the card,
 * so on a closed board writes do nothing and readDWord returns -1.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_pci/PlxLibrary.h>

#include <vector>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

namespace {

uint32_t windowAddress(int n) {
    // Window words are 4 bytes apart: index 3 lies 12 bytes past kWindowAddress.
    return kWindowAddress + 4 * static_cast<uint32_t>(n);
}

}  // namespace

pci::CardHandle* QelDriver::openBoard() const {
    return m_open && m_board ? m_board->card : nullptr;
}

void QelDriver::writeRegister(int reg, int value) const {
    pci::CardHandle* card = openBoard();
    if (card == nullptr) {
        return;
    }
    // Only registers 0 and 1 are mapped; any other number is ignored.
    if (reg == 0) {
        pci::writeSpaceWord(card, pci::kBoardAddressSpace, kControlWordAddress,
                            static_cast<uint32_t>(value));
    } else if (reg == 1) {
        pci::writeSpaceWord(card, pci::kBoardAddressSpace, kSelectWordAddress,
                            static_cast<uint32_t>(value));
    }
}

void QelDriver::writeSerialFpgaData(int byte) {
    pci::CardHandle* card = openBoard();
    if (card == nullptr) {
        return;
    }
    // Sends the most significant bit first, one word per bit: 0xA5 goes out as 1, 0, 1, 0, 0, 1,
    // 0, 1.
    for (int bit = 7; bit >= 0; --bit) {
        pci::writeSpaceWord(card, pci::kBoardAddressSpace, kConfigDataAddress,
                            static_cast<uint32_t>((byte >> bit) & 1));
    }
}

int QelDriver::readDWord(int n) const {
    pci::CardHandle* card = openBoard();
    if (card == nullptr) {
        return -1;
    }
    return static_cast<int>(pci::readSpaceWord(card, pci::kBoardAddressSpace, windowAddress(n)));
}

void QelDriver::writeDWord(int n, int value) const {
    pci::CardHandle* card = openBoard();
    if (card != nullptr) {
        pci::writeSpaceWord(card, pci::kBoardAddressSpace, windowAddress(n),
                            static_cast<uint32_t>(value));
    }
}

void QelDriver::writeDWordBlock(int n, const int* data, int count) {
    pci::CardHandle* card = openBoard();
    if (card == nullptr || data == nullptr || count <= 0) {
        return;
    }
    // The count is in words and the library takes bytes, hence the factor of 4.
    pci::writeBlock(card, windowAddress(n), data, 4 * static_cast<uint32_t>(count),
                    pci::kBoardAddressSpace, pci::kBlockTransferMode);
}

void QelDriver::readDWordBlock(int n, int* data, int count) const {
    pci::CardHandle* card = openBoard();
    if (card == nullptr || data == nullptr || count <= 0) {
        return;
    }
    pci::readBlock(card, windowAddress(n), data, 4 * static_cast<uint32_t>(count),
                   pci::kBoardAddressSpace, pci::kBlockTransferMode);
}

int QelDriver::readFpgaRegister(int reg) const {
    writeRegister(1, kSelectRegisters);
    const int value = readDWord(reg);
    writeRegister(1, kSelectNone);
    // On a closed board readDWord's -1 masks to 255.
    return value & 0xFF;
}

void QelDriver::writeBankReg(unsigned char bank, unsigned char subRegister) const {
    m_bank = bank;
    m_bankRegister = subRegister;
    // The bank goes in bits 5-7 and the subregister in bits 0-4: bank 1, subregister 0 writes
    // 0x20. The cached bank is updated before the write.
    writeFpgaRegister(0, (bank & 7) << 5 | (subRegister & 31));
}
