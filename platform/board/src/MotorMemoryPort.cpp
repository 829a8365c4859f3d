/*
 * Backs a byte-wide memory that the motor registers reach. When the write strobe rises on the
 * control register, the low byte of the data register is stored at the current address. Reads of
 * the data port return the word at that address, passed through the configured motorMemory fault.
 * Storage is allocated on the first write; until then every read sees 0.
 */
#include <vrk_board/MotorMemoryPort.h>

namespace vrk::board {
namespace {

constexpr uint32_t kWriteStrobe = 0x02;

}  // namespace

// On the third generation the address is built from two bytes, high from {2, 7, 11} and low from
// {2, 4, 7}. For example, 0x01 and 0x23 give 0x0123.
uint32_t MotorMemoryPort::address(const BoardState& state) const {
    if (state.thirdGeneration()) {
        return (state.lastWritten({2, 7, 11}) & 0xFF) << 8 | (state.lastWritten({2, 4, 7}) & 0xFF);
    }
    return state.lastWritten({0, 0, 0x4000C}) & 0xFFFF;
}

void MotorMemoryPort::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                      uint32_t previous) {
    // On the second generation only the register number is compared, not bank or sub.
    const bool control = state.thirdGeneration() ? key.is(2, 4, 5) : key.reg == 0x4000A;
    if (!control || !rose(value, previous, kWriteStrobe)) {
        return;
    }
    if (m_words.empty()) {
        m_words.assign(kWords, 0);
    }
    const uint32_t data =
        state.thirdGeneration() ? state.lastWritten({2, 4, 8}) : state.lastWritten({0, 0, 0x4000B});
    // Only the low eight bits of the data register are kept.
    m_words[address(state)] = static_cast<uint8_t>(data);
    ++m_writes;
}

bool MotorMemoryPort::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    const bool port = state.thirdGeneration() ? key.is(2, 4, 8) : key.reg == 0x4000D;
    if (!port) {
        return false;
    }
    const uint32_t at = address(state);
    value = state.config.faults.memories.motorMemory.apply(at, word(at));
    return true;
}

uint32_t MotorMemoryPort::word(uint32_t address) const {
    return address < m_words.size() ? m_words[address] : 0;
}

}  // namespace vrk::board
