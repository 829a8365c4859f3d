/*
 * Models the third-generation receive interface: it claims six bank 2, sub 3 registers and claims
 * nothing on other generations. Writes to register 2 bit-bang eight-bit control words into
 * m_adcWords. Strobed writes to register 8 store a 12-bit value at a 7-bit address, or fetch one,
 * and log each transfer. Reads report an alignment status derived from the receive setting, the
 * setting itself, and the last transfer's result split into a low byte and a high nibble.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/ReceiveInterface.h>

namespace vrk::board {
namespace {

constexpr uint32_t kAdcIdle = 0x3C;
constexpr uint32_t kAdcClock = 0x01;
constexpr uint32_t kSpiEnable = 0x40;
constexpr uint32_t kSpiStrobe = 0x20;
constexpr uint32_t kSpiWrite = 0x10;

}  // namespace

ReceiveInterface::ReceiveInterface(const BoardConfig& config) : m_config(config) {}

void ReceiveInterface::claim(BoardMap& map, int generation) {
    if (generation != 3) {
        return;
    }
    map.claimRegister(*this, {2, 3, 2}, BoardMap::Write);
    map.claimRegister(*this, {2, 3, 3}, BoardMap::Read);
    map.claimRegister(*this, {2, 3, 4}, BoardMap::Read);
    map.claimRegister(*this, {2, 3, 8}, BoardMap::Write);
    map.claimRegister(*this, {2, 3, 9}, BoardMap::Read);
    map.claimRegister(*this, {2, 3, 10}, BoardMap::Read);
}

// Only settings 0, 15 and 240 have an aligned status; any other setting reads as 0.
uint32_t ReceiveInterface::alignedStatus(int setting) {
    switch (setting) {
        case 0:
            return 0x78;
        case 15:
            return 0x18;
        case 240:
            return 0x60;
        default:
            return 0;
    }
}

uint32_t ReceiveInterface::spiRegister(uint32_t address) const {
    const auto found = m_spiRegisters.find(address);
    return found == m_spiRegisters.end() ? 0 : found->second;
}

void ReceiveInterface::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                       uint32_t previous) {
    // Only the register number is compared; the bank and sub come from the keys claimed in
    // claim().
    if (key.reg == 2) {
        // The control word is clocked in most significant bit first between
        // two idle words.
        if (value == kAdcIdle) {
            // A word is kept only when exactly eight clock edges came between two idle writes. A
            // shorter run, or a longer run such as nine edges, is dropped.
            if (m_adcBits == 8) {
                m_adcWords.push_back(m_adcShift);
            }
            m_adcShift = 0;
            m_adcBits = 0;
        } else if (rose(value, previous, kAdcClock)) {
            // The data bit is bit 1 of each clocking write.
            m_adcShift = (m_adcShift << 1 | ((value >> 1) & 1)) & 0xFF;
            ++m_adcBits;
        }
    } else if (key.reg == 8 && (previous & kSpiEnable) != 0 && (value & kSpiEnable) != 0 &&
               rose(value, previous, kSpiStrobe)) {
        // A transfer needs the enable bit set both before and after the write, and the strobe
        // rising. For example, value 0x75 with 0x34 last written to {2, 3, 7} is a write of data
        // 0x534.
        const uint32_t address = state.lastWritten({2, 3, 6}) & 0x7F;
        const uint32_t data = (value & 0x0F) << 8 | (state.lastWritten({2, 3, 7}) & 0xFF);
        const bool write = (value & kSpiWrite) != 0;
        if (write) {
            m_spiRegisters[address] = data;
            m_spiResult = data;
        } else {
            // Addresses never written read as 0. The logged transfer still carries the data
            // assembled from this write, even for a read.
            m_spiResult = spiRegister(address);
        }
        m_spiTransfers.push_back(SpiTransfer{address, data, write});
    }
}

bool ReceiveInterface::readRegister(BoardState&, RegisterKey key, uint32_t& value) {
    switch (key.reg) {
        case 3:
            // The alignment fault forces the status to 0, whatever the setting.
            value =
                m_config.faults.receiveAlignmentFails ? 0 : alignedStatus(m_config.receiveSetting);
            return true;
        case 4:
            value = static_cast<uint32_t>(m_config.receiveSetting);
            return true;
        case 9:
            value = m_spiResult & 0xFF;
            return true;
        case 10:
            value = (m_spiResult >> 8) & 0x0F;
            return true;
        default:
            return false;
    }
}

}  // namespace vrk::board
