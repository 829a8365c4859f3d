/*
 * Models the third generation's CW transmitter at register (2, 5, 13): a read echoes the last
 * command with a ready bit, and a write of 3 or 4 starts or stops transmission.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/CwTransmitter.h>

namespace vrk::board {

void CwTransmitter::claim(BoardMap& map, int generation) {
    if (generation == 3) {
        map.claimRegister(*this, {2, 5, 13}, BoardMap::ReadWrite);
    }
}

bool CwTransmitter::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    // Only bits 0 to 2 of the last write are the command; a last write of 0x0B reads back as 3 |
    // 0x20 = 0x23.
    const uint32_t command = state.lastWritten(key) & 0x07;
    value = command;
    if (!state.config.faults.cwNeverReady) {
        switch (command) {
            case 6:
                value |= 0x10;
                break;
            case 7:
                value |= 0x08;
                break;
            case 3:
                value |= 0x20;
                break;
            default:
                break;
        }
    }
    return true;
}

void CwTransmitter::registerWritten(BoardState& state, RegisterKey, uint32_t value, uint32_t) {
    // The whole value is compared here, unlike the read's three bits; a stop is counted even when
    // nothing is transmitting.
    if (value == 3 && !state.config.faults.cwNeverReady) {
        m_transmitting = true;
        ++m_starts;
    } else if (value == 4) {
        m_transmitting = false;
        ++m_stops;
    }
}

}  // namespace vrk::board
