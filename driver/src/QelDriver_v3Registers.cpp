/*
 * Lowest access layer. Every register write opens the register window, writes one word to the
 * numbered register within the bank last chosen by writeBankReg, and closes the window again. The
 * main and FIFO registers keep shadow copies, so callers change only the bits in a mask; the
 * external bus is bit 3 of the main register. FPGA and motor memories are reached word by word
 * through address, selector and strobe registers.
 */
#include <vrk_driver/QelDriver_v3.h>

#include "BoardAddresses.h"

using namespace vrk::driver;

namespace {

constexpr int kExternalBus = 0x08;
constexpr int kMemoryWriteStrobe = 0x20;

}  // namespace

void QelDriver_v3::enableExternalBus() const {
    writeBankReg(0, 0);
    writeMainRegister(kExternalBus, kExternalBus);
}

void QelDriver_v3::disableExternalBus() const {
    writeBankReg(0, 0);
    writeMainRegister(0, kExternalBus);
}

void QelDriver_v3::writeMainRegister(int value, int mask) const {
    // Bits outside mask keep their shadow value: 0x09 with value 0x20 and mask 0x20 becomes 0x29,
    // and mask 0 rewrites the register unchanged.
    m_mainRegister = (m_mainRegister & ~mask) | (value & mask);
    writeBankReg(0, 0);
    writeFpgaRegister(1, m_mainRegister);
}

void QelDriver_v3::writeFifoRegister(int value, int mask) {
    m_fifoRegister = (m_fifoRegister & ~mask) | (value & mask);
    writeBankReg(0, 0);
    writeFpgaRegister(5, m_fifoRegister);
}

void QelDriver_v3::writeFpgaRegister(int reg, int value) const {
    // The control register is register 2 of bank 2, sub-register 1.
    const bool controlRegister = m_bank == 2 && m_bankRegister == 1 && reg == 2;
    writeRegister(1, kSelectRegisters);
    // m_cwBits is added only here, so every write to the control register carries the current CW
    // bits.
    writeDWord(reg, controlRegister ? value | m_cwBits : value);
    writeRegister(1, kSelectNone);
}

int QelDriver_v3::readFpgaMemory(int memory, int address, int mask) const {
    enableExternalBus();
    writeBankReg(2, 0);
    // Address 0x1234 goes in as high byte 0x12 (after the mask) and low byte 0x34.
    writeFpgaRegister(2, (address >> 8) & kFpgaMemoryHighAddressMask);
    writeFpgaRegister(1, address & 0xFF);
    writeFpgaRegister(5, memory);
    const int value = readFpgaRegister(4);
    writeFpgaRegister(5, 0);
    disableExternalBus();
    return value & mask;
}

void QelDriver_v3::writeFpgaMemory(int memory, int address, int value) {
    enableExternalBus();
    writeBankReg(2, 0);
    writeFpgaRegister(3, value & 0xFF);
    writeFpgaRegister(2, (address >> 8) & kFpgaMemoryHighAddressMask);
    writeFpgaRegister(1, address & 0xFF);
    writeFpgaRegister(5, memory);
    writeFpgaRegister(5, memory | kMemoryWriteStrobe);
    writeFpgaRegister(5, 0);
    disableExternalBus();
}

int QelDriver_v3::readFpgaMotorMemory(int address, int mask) const {
    enableExternalBus();
    writeBankReg(2, 4);
    writeFpgaRegister(5, 8);
    writeFpgaRegister(7, address);
    const int value = readFpgaRegister(8);
    disableExternalBus();
    return value & mask;
}

void QelDriver_v3::writeFpgaMotorMemory(int address, int value) {
    enableExternalBus();
    writeBankReg(2, 4);
    writeFpgaRegister(5, 8);
    writeFpgaRegister(7, address);
    // The address's high byte lives in sub-register 7, so the bank is switched there and back
    // before the value is written.
    writeBankReg(2, 7);
    writeFpgaRegister(11, (address >> 8) & 0xFF);
    writeBankReg(2, 4);
    writeFpgaRegister(8, value);
    writeFpgaRegister(5, 10);
    disableExternalBus();
}
