/*
 * Simulates the transmit master by joining a power part and a probe part, both built from the
 * board config, with a register test byte on the second generation. The registers it claims depend
 * on the generation. A read goes to the test byte, then probes, then power; each write reaches
 * both parts.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/TransmitMaster.h>

namespace vrk::board {

TransmitMaster::TransmitMaster(const BoardConfig& config)
    : m_power(config), m_probes(config.probeCodeWord) {}

void TransmitMaster::claim(BoardMap& map, int generation) {
    if (generation == 3) {
        map.claimRegister(*this, {1, 0, 1}, BoardMap::ReadWrite);
        map.claimRegister(*this, {1, 0, 2}, BoardMap::Write);
        map.claimRegister(*this, {1, 0, 3}, BoardMap::ReadWrite);
        map.claimRegister(*this, {1, 0, 4}, BoardMap::Write);
    } else {
        map.claimRegister(*this, {0, 0, 4}, BoardMap::ReadWrite);
        map.claimRegister(*this, {0, 0, 5}, BoardMap::ReadWrite);
        map.claimRegister(*this, {0, 0, 6}, BoardMap::ReadWrite);
    }
}

bool TransmitMaster::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    // On the second generation register 5 reads back the test byte instead of probe or power
    // state.
    if (!state.thirdGeneration() && key.reg == 5) {
        value = m_registerTest;
        return true;
    }
    // The probes answer first; power is asked only when they decline.
    return m_probes.readRegister(state, key, value) || m_power.readRegister(state, key, value);
}

void TransmitMaster::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                     uint32_t previous) {
    if (!state.thirdGeneration()) {
        if (key.reg == 5) {
            // Register 5 stores its low eight bits and each write to register 4 shifts them right
            // by one, e.g. 0xA5 then one write to register 4 reads back 0x52.
            m_registerTest = value & 0xFF;
        } else if (key.reg == 4) {
            m_registerTest >>= 1;
        }
    }
    // Both parts see every write, including those to registers 4 and 5.
    m_power.registerWritten(state, key, value, previous);
    m_probes.registerWritten(state, key, value, previous);
}

}  // namespace vrk::board
