/*
 * Simulates a watchdog loaded a byte at a time: data writes shift bytes into a register, a rising
 * latch bit on the control register starts the counter from it, and reads return one byte of the
 * counter chosen by the last control write.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/Watchdog.h>

namespace vrk::board {
namespace {

constexpr uint32_t kData = 0x40004;
constexpr uint32_t kControl = 0x40005;
constexpr uint32_t kLatch = 0x01;

}  // namespace

// The watchdog answers whatever bank and sub-register the third
// generation's register 0 selected.
void Watchdog::claim(BoardMap& map, int) {
    map.claimRegisterInEveryBank(*this, kData, BoardMap::ReadWrite);
    map.claimRegisterInEveryBank(*this, kControl, BoardMap::Write);
}

void Watchdog::registerWritten(BoardState&, RegisterKey key, uint32_t value, uint32_t previous) {
    if (key.reg == kData) {
        // Earlier bytes move up by eight bits, so writing 0x01 then 0x02 gives 0x0102, and after
        // four bytes the oldest falls off.
        m_shift = m_shift << 8 | (value & 0xFF);
    } else if (key.reg == kControl && rose(value, previous, kLatch)) {
        m_latched = m_shift;
        // Unsigned: a latched 0 starts the counter at 0xFFFFFFFF.
        m_counter = m_shift - 1;
        ++m_starts;
    }
}

bool Watchdog::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    // Bits 1 and 2 of the last control write in the same bank and sub-register pick the byte, e.g.
    // control 0x04 selects byte 2, bits 16 to 23.
    const uint32_t byte = (state.lastWritten({key.bank, key.sub, kControl}) >> 1) & 3;
    value = (m_counter >> (8 * byte)) & 0xFF;
    return true;
}

}  // namespace vrk::board
