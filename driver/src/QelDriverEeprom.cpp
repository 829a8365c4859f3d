/*
 * Reads, writes and clears the board's 256-byte serial EEPROM by driving its chip-select, clock
 * and data lines one bit at a time through the bridge's CNTRL register. The memory is 128 16-bit
 * words with 8-bit addresses; words 0 to 49 form the protected area and the user area starts at
 * word 50. Public entry points lock, check the range and turn byte offsets into word addresses.
 * Writes enable the chip, write each word and read it back, then disable the chip again, and
 * nothing reaches the card unless m_pciOpen holds.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_pci/PlxLibrary.h>
#include <vrk_utils/OsUtilities.h>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

namespace {

// The bridge's EEPROM lines in its CNTRL register.
constexpr uint32_t kClock = 0x1000000;
constexpr uint32_t kChipSelect = 0x2000000;
constexpr uint32_t kDataIn = 0x4000000;
constexpr uint32_t kDataOut = 0x8000000;

constexpr int kBytes = 256;
constexpr int kUserAreaStart = 100;  // bytes; word 50
constexpr int kUserAreaFirstWord = kUserAreaStart / 2;
constexpr int kWords = kBytes / 2;
constexpr int kAddressBits = 8;
constexpr int kDataBits = 16;

// The EEPROM is read and written in whole words at even byte offsets, inside
// its 256 bytes.
bool validRange(const char* buffer, int offset, int length, int minimumLength) {
    // Offset 98 with length 4 passes and covers words 49 and 50; offset 254 with length 4 fails
    // because only 2 bytes remain; any odd offset or length fails.
    return buffer != nullptr && offset >= 0 && length >= minimumLength && offset % 2 == 0 &&
           length % 2 == 0 && offset <= kBytes && length <= kBytes - offset;
}

// User offsets count from the user area; a negative one would reach into
// the protected area.
bool validUserOffset(int offset) {
    // User offsets 0 to 156 map to bytes 100 to 256. An odd offset passes here but fails the even
    // check once 100 is added, and offset 156 leaves no room for even one word.
    return offset >= 0 && offset <= kBytes - kUserAreaStart;
}

}  // namespace

int QelDriver::readProtectedEProm(char* buffer, int offset, int length) const {
    const auto guard = lockDriver();
    return readEPromData(buffer, offset, length);
}

int QelDriver::writeProtectedEProm(char* buffer, int offset, int length) {
    const auto guard = lockDriver();
    return writeEPromData(buffer, offset, length);
}

int QelDriver::readUserEProm(char* buffer, int offset, int length) const {
    const auto guard = lockDriver();
    return validUserOffset(offset) ? readEPromData(buffer, offset + kUserAreaStart, length) : 0;
}

int QelDriver::writeUserEProm(char* buffer, int offset, int length) {
    const auto guard = lockDriver();
    return validUserOffset(offset) ? writeEPromData(buffer, offset + kUserAreaStart, length) : 0;
}

int QelDriver::readEPromData(char* buffer, int offset, int length) const {
    // A read needs at least one word; a closed card or a bad range reads nothing and returns 0.
    if (!m_pciOpen || !validRange(buffer, offset, length, 2)) {
        return 0;
    }
    for (int i = 0; i < length / 2; ++i) {
        const int word = readEPromWord(offset / 2 + i);
        // Each word is stored high byte first, so word 0xABCD fills the buffer with 0xAB and then
        // 0xCD.
        buffer[2 * i] = static_cast<char>((word >> 8) & 0xFF);
        buffer[2 * i + 1] = static_cast<char>(word & 0xFF);
    }
    return length;
}

int QelDriver::writeEPromData(char* buffer, int offset, int length) {
    if (!m_pciOpen || !validRange(buffer, offset, length, 0)) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    // Writes stay enabled only for the loop, and they are disabled again even after a word has
    // failed.
    enableEPromWrite(true);
    int stored = 0;
    // Bytes are unsigned: 0xAB, 0xCD make the word 0xABCD. The count says
    // how many bytes the EEPROM holds: it ends at the first word it lost.
    while (stored < length &&
           storeEPromWord(offset / 2 + stored / 2, bytes[stored] * 256 + bytes[stored + 1])) {
        // For example, a 6-byte write whose second word reads back wrong returns 2.
        stored += 2;
    }
    enableEPromWrite(false);
    return stored;
}

bool QelDriver::storeEPromWord(int address, int value) {
    writeEPromWord(address, value);
    // A word counts as stored only if it reads back as the value just written.
    return readEPromWord(address) == value;
}

bool QelDriver::clearUserEProm() {
    // The user clear covers words 50 to 127 and the protected clear covers words 0 to 49; both
    // stop at the first word that does not read back 0 and then return false.
    return clearEPromWords(kUserAreaFirstWord, kWords);
}

bool QelDriver::clearProtectedEProm() {
    return clearEPromWords(0, kUserAreaFirstWord);
}

bool QelDriver::clearEPromWords(int first, int end) {
    if (!m_pciOpen) {
        return false;
    }
    enableEPromWrite(true);
    bool cleared = true;
    for (int address = first; address < end && cleared; ++address) {
        cleared = storeEPromWord(address, 0);
    }
    enableEPromWrite(false);
    return cleared;
}

int QelDriver::readEPromWord(int address) const {
    setEPromCS(1);
    // Each command starts with three leading bits, followed by 8 address bits with the most
    // significant first; a read then clocks 16 data bits in, also most significant first.
    for (const int bit : {1, 1, 0}) {
        writeEPromBit(bit);
    }
    for (int bit = kAddressBits - 1; bit >= 0; --bit) {
        writeEPromBit((address >> bit) & 1);
    }
    int value = 0;
    for (int bit = 0; bit < kDataBits; ++bit) {
        value = value << 1 | readEPromBit();
    }
    setEPromCS(0);
    return value;
}

void QelDriver::writeEPromWord(int address, int value) {
    setEPromCS(1);
    for (const int bit : {1, 0, 1}) {
        writeEPromBit(bit);
    }
    for (int bit = kAddressBits - 1; bit >= 0; --bit) {
        writeEPromBit((address >> bit) & 1);
    }
    for (int bit = kDataBits - 1; bit >= 0; --bit) {
        writeEPromBit((value >> bit) & 1);
    }
    setEPromCS(0);
    // The write cycle runs once chip select falls.
    delayEProm(true);
}

void QelDriver::enableEPromWrite(bool on) {
    const int enable = on ? 1 : 0;
    setEPromCS(1);
    // Sends eleven bits: 1, 0, 0, then 8 address bits whose top two are both 1 to enable writes or
    // both 0 to disable them.
    for (const int bit : {1, 0, 0, enable, enable, 0, 0, 0, 0, 0, 0}) {
        writeEPromBit(bit);
    }
    setEPromCS(0);
}

void QelDriver::setEPromCS(int on) const {
    pci::CardHandle* card = m_pciOpen ? m_board->card : nullptr;
    if (card == nullptr) {
        return;
    }
    uint32_t value = pci::readLocalRegister(card, kCntrl);
    value = on != 0 ? value | kChipSelect : value & ~kChipSelect;
    // The clock is forced low while chip select changes, so every command begins and ends with the
    // clock low.
    pci::writeLocalRegister(card, kCntrl, value & ~kClock);
    delayEProm(false);
}

void QelDriver::writeEPromBit(int bit) const {
    pci::CardHandle* card = m_pciOpen ? m_board->card : nullptr;
    if (card == nullptr) {
        return;
    }
    uint32_t value = pci::readLocalRegister(card, kCntrl);
    // The data bit is set before the clock rises and held through the pulse, with a short delay
    // after each edge.
    value = bit != 0 ? value | kDataIn : value & ~kDataIn;
    pci::writeLocalRegister(card, kCntrl, value);
    delayEProm(false);
    pci::writeLocalRegister(card, kCntrl, value | kClock);
    delayEProm(false);
    pci::writeLocalRegister(card, kCntrl, value & ~kClock);
    delayEProm(false);
}

int QelDriver::readEPromBit() const {
    pci::CardHandle* card = m_pciOpen ? m_board->card : nullptr;
    if (card == nullptr) {
        return 0;
    }
    // Data-in is driven high while reading, and data-out is sampled only after the clock pulse has
    // fallen.
    const uint32_t value = pci::readLocalRegister(card, kCntrl) | kDataIn;
    pci::writeLocalRegister(card, kCntrl, value);
    delayEProm(false);
    pci::writeLocalRegister(card, kCntrl, value | kClock);
    delayEProm(false);
    pci::writeLocalRegister(card, kCntrl, value & ~kClock);
    delayEProm(false);
    const uint32_t lines = pci::readLocalRegister(card, kCntrl);
    delayEProm(false);
    return (lines & kDataOut) != 0 ? 1 : 0;
}

void QelDriver::delayEProm(bool longDelay) const {
    // The long wait of 15 ms covers a word's write cycle; short waits pass 0.
    OsUtilities::sleep(longDelay ? 15 : 0);
}
