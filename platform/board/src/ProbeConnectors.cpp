/*
 * Models a 15-bit code word shifted out one bit at a time, and three relay-switched lines. Both
 * are driven through one connector register: bank 1 register 1 on the third generation, register 4
 * otherwise. On a rising shift clock, a set load bit resets the index to 14, and otherwise a set
 * shift bit puts the next bit, most significant first, on the output that reads return. Once all
 * fifteen bits are out, further shifts read 0. A relay strobe with the fire bit set decodes bits 3
 * to 5 into a line and a level.
 */
#include <vrk_board/ProbeConnectors.h>

#include <string>

namespace vrk::board {
namespace {

constexpr uint32_t kShiftClock = 0x04;
constexpr uint32_t kLoad = 0x02;
constexpr uint32_t kShift = 0x01;
constexpr uint32_t kRelayStrobe = 0x80;
constexpr uint32_t kRelayFire = 0x40;

bool isConnectorRegister(const BoardState& state, RegisterKey key) {
    return state.thirdGeneration() ? key.is(1, 0, 1) : key.is(0, 0, 4);
}

}  // namespace

// Only the low 15 bits are kept, matching the shift that starts at bit 14.
ProbeConnectors::ProbeConnectors(uint32_t codeWord) : m_codeWord(codeWord & 0x7FFF) {}

void ProbeConnectors::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                      uint32_t previous) {
    if (!isConnectorRegister(state, key)) {
        return;
    }
    if (rose(value, previous, kShiftClock)) {
        if ((value & kLoad) != 0) {
            m_nextBit = 14;
        } else if ((value & kShift) != 0) {
            m_output = m_nextBit >= 0 ? (m_codeWord >> m_nextBit) & 1 : 0;
            --m_nextBit;
        }
    }
    if (rose(value, previous, kRelayStrobe) && (value & kRelayFire) != 0) {
        // Commands 6 and 5 switch line 1 to 0 and 1, 4 and 3 line 2, 2 and 1 line 3.
        const int command = static_cast<int>((value >> 3) & 7);
        if (command == 0 || command == 7) {
            state.recordAnomaly("relay command " + std::to_string(command));
            return;
        }
        const int line = (7 - command - 1) / 2;
        m_levels[line] = (command & 1) != 0 ? 1 : 0;
        ++m_operations[line];
    }
}

bool ProbeConnectors::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    if (!isConnectorRegister(state, key)) {
        return false;
    }
    value = m_output;
    return true;
}

int ProbeConnectors::lineLevel(int line) const {
    // Line numbers are one-based; any other number reads -1 rather than a level.
    return line >= 1 && line <= 3 ? m_levels[line - 1] : -1;
}

int ProbeConnectors::relayOperations(int line) const {
    return line >= 1 && line <= 3 ? m_operations[line - 1] : 0;
}

int ProbeConnectors::relayOperations() const {
    return m_operations[0] + m_operations[1] + m_operations[2];
}

}  // namespace vrk::board
