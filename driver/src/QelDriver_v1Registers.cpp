/*
 * Gives the driver's low-level register access. FPGA registers are reached through a select
 * window. The main and FIFO registers are kept as shadow copies, so a masked write changes only
 * the chosen bits. FPGA memory and motor memory are reached indirectly, by writing address and
 * data into registers and strobing. Each such access enables the external bus first and disables
 * it afterwards.
 */
#include <vrk_driver/QelDriver_v1.h>

#include "BoardAddresses.h"

using namespace vrk::driver;

namespace {

constexpr int kExternalBus = 0x08;
constexpr int kControlRegister = 11;
constexpr int kMemoryData = 8;
constexpr int kMemorySelect = 9;
constexpr int kMemoryWriteStrobe = 0x20;
constexpr int kMotorControl = 0x4000A;
constexpr int kMotorData = 0x4000B;
constexpr int kMotorAddress = 0x4000C;
constexpr int kMotorRead = 0x4000D;

}  // namespace

void QelDriver_v1::enableExternalBus() const {
    writeMainRegister(kExternalBus, kExternalBus);
}

void QelDriver_v1::disableExternalBus() const {
    writeMainRegister(0, kExternalBus);
}

void QelDriver_v1::writeMainRegister(int value, int mask) const {
    // Only the bits set in mask change: shadow 0x21 with value 0 and mask 0x20 gives 0x01. The
    // whole shadow is then written, so the other bits keep their last written values. The shadow
    // changes inside a const method, so it must be mutable.
    m_mainRegister = (m_mainRegister & ~mask) | (value & mask);
    writeFpgaRegister(0, m_mainRegister);
}

void QelDriver_v1::writeFifoRegister(int value, int mask) {
    m_fifoRegister = (m_fifoRegister & ~mask) | (value & mask);
    writeFpgaRegister(15, m_fifoRegister);
}

void QelDriver_v1::writeFpgaRegister(int reg, int value) const {
    // Each access opens the register window and closes it with kSelectNone, so after any call no
    // window is selected.
    writeRegister(1, kSelectRegisters);
    // Writes to the control register always carry m_cwBits, which startCW clears and stopCW sets
    // to 0x80.
    writeDWord(reg, reg == kControlRegister ? value | m_cwBits : value);
    writeRegister(1, kSelectNone);
}

// The address goes as three bytes: a leading zero, then the high part masked with
// kFpgaMemoryHighAddressMask, then the low byte. Selecting the memory makes its word readable at
// kMemoryData. Only the bits in mask are returned.
int QelDriver_v1::readFpgaMemory(int memory, int address, int mask) const {
    enableExternalBus();
    writeFpgaRegister(kMemoryData, 0);
    writeFpgaRegister(kMemoryData, (address >> 8) & kFpgaMemoryHighAddressMask);
    writeFpgaRegister(kMemoryData, address & 0xFF);
    writeFpgaRegister(kMemorySelect, memory);
    const int value = readFpgaRegister(kMemoryData);
    writeFpgaRegister(kMemorySelect, 0);
    disableExternalBus();
    return value & mask;
}

// The value goes high byte first, then the address in two bytes. The memory select is then written
// plain, with kMemoryWriteStrobe, and cleared.
void QelDriver_v1::writeFpgaMemory(int memory, int address, int value) {
    enableExternalBus();
    writeFpgaRegister(kMemoryData, (value >> 8) & 0xFF);
    writeFpgaRegister(kMemoryData, value & 0xFF);
    writeFpgaRegister(kMemoryData, (address >> 8) & kFpgaMemoryHighAddressMask);
    writeFpgaRegister(kMemoryData, address & 0xFF);
    writeFpgaRegister(kMemorySelect, memory);
    writeFpgaRegister(kMemorySelect, memory | kMemoryWriteStrobe);
    writeFpgaRegister(kMemorySelect, 0);
    disableExternalBus();
}

int QelDriver_v1::readFpgaMotorMemory(int address, int mask) const {
    enableExternalBus();
    // The motor control register is cleared before the address is set. A write then ends with
    // control value 2 after the data.
    writeFpgaRegister(kMotorControl, 0);
    writeFpgaRegister(kMotorAddress, address);
    const int value = readFpgaRegister(kMotorRead);
    disableExternalBus();
    return value & mask;
}

void QelDriver_v1::writeFpgaMotorMemory(int address, int value) {
    enableExternalBus();
    writeFpgaRegister(kMotorControl, 0);
    writeFpgaRegister(kMotorAddress, address);
    writeFpgaRegister(kMotorData, value);
    writeFpgaRegister(kMotorControl, 2);
    disableExternalBus();
}
