/*
 * Emulates a register port into word-addressed FPGA memories, each created zero-filled at its
 * first write with kWords words. On earlier boards bytes written to register 8 shift into a
 * four-byte window that supplies data and address, and register 9 selects the memory and triggers
 * a write or a read. Third-generation boards take the address and data from separate registers and
 * trigger on (2,0,5). A latched read, with the configured faults applied, is returned through the
 * data register.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/FpgaMemoryPort.h>

#include <string>

namespace vrk::board {
namespace {

// A rising edge of this bit in the control value writes; a nonzero value with it clear latches a
// read. The other bits name the memory.
constexpr uint32_t kWriteStrobe = 0x20;

}  // namespace

void FpgaMemoryPort::claim(BoardMap& map, int generation) {
    if (generation == 3) {
        map.claimRegister(*this, {2, 0, 4}, BoardMap::Read);
        map.claimRegister(*this, {2, 0, 5}, BoardMap::Write);
    } else {
        map.claimRegister(*this, {0, 0, 8}, BoardMap::ReadWrite);
        map.claimRegister(*this, {0, 0, 9}, BoardMap::Write);
    }
}

void FpgaMemoryPort::store(BoardState& state, uint32_t memory, uint32_t address, uint32_t value) {
    if (address >= kWords) {
        state.recordAnomaly("FPGA memory " + std::to_string(memory) + " has no address " +
                            std::to_string(address));
        return;
    }
    auto& words = m_memories[memory];
    if (words.empty()) {
        words.assign(kWords, 0);
    }
    // Stored values keep 8 bits on third-generation boards and 16 on earlier ones.
    words[address] = value & (state.thirdGeneration() ? 0xFFu : 0xFFFFu);
    ++m_writes;
}

uint32_t FpgaMemoryPort::load(uint32_t memory, uint32_t address) const {
    const auto found = m_memories.find(memory);
    // A memory never written, or an address past its end, reads 0.
    return found == m_memories.end() || address >= kWords ? 0 : found->second[address];
}

uint32_t FpgaMemoryPort::word(uint32_t memory, uint32_t address) const {
    return load(memory, address);
}

void FpgaMemoryPort::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                     uint32_t previous) {
    if (!state.thirdGeneration()) {
        if (key.reg == 8) {
            // After writes of 0x12, 0x34, 0x01, 0x02, bytes 0-1 form the data 0x1234 and bytes 2-3
            // the address 0x0102, masked below to 14 bits.
            m_bytes[0] = m_bytes[1];
            m_bytes[1] = m_bytes[2];
            m_bytes[2] = m_bytes[3];
            m_bytes[3] = value & 0xFF;
        } else if (key.reg == 9) {
            const uint32_t address = m_bytes[2] << 8 | m_bytes[3];
            m_readLatched = value != 0 && (value & kWriteStrobe) == 0;
            if (rose(value, previous, kWriteStrobe)) {
                store(state, value & ~kWriteStrobe, address & 0x3FFF, m_bytes[0] << 8 | m_bytes[1]);
            } else if (m_readLatched) {
                m_readValue = state.config.faults.memories.fpgaMemories.apply(
                    address & 0x3FFF, load(value, address & 0x3FFF));
            }
        }
        return;
    }
    if (!key.is(2, 0, 5)) {
        return;
    }
    // The 14-bit address takes its low byte from (2,0,1) and six bits from (2,0,2).
    const uint32_t low = state.lastWritten({2, 0, 1}) & 0xFF;
    const uint32_t high = state.lastWritten({2, 0, 2});
    m_readLatched = value != 0 && (value & kWriteStrobe) == 0;
    if (rose(value, previous, kWriteStrobe)) {
        store(state, value & ~kWriteStrobe, (high & 0x3F) << 8 | low, state.lastWritten({2, 0, 3}));
    } else if (m_readLatched) {
        const uint32_t address = (high & 0x3F) << 8 | low;
        m_readValue =
            state.config.faults.memories.fpgaMemories.apply(address, load(value, address));
    }
}

bool FpgaMemoryPort::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    const bool port = state.thirdGeneration() ? key.is(2, 0, 4) : key.reg == 8;
    // Answers only the data register, and only while a read is latched.
    if (!port || !m_readLatched) {
        return false;
    }
    value = m_readValue;
    return true;
}

}  // namespace vrk::board
