/*
 * Answers the bridge's control register: its reads and writes go to the EEPROM model, and a write
 * also acts on the reset and reload bits it raises. A software reset reaches the DMA engine before
 * the EEPROM model sees the write.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/BridgeRegisters.h>
#include <vrk_board/DmaEngine.h>

namespace vrk::board {
namespace {

constexpr uint32_t kSoftwareReset = 0x40000000;
constexpr uint32_t kReloadConfiguration = 0x20000000;

}  // namespace

BridgeRegisters::BridgeRegisters(DmaEngine& dma, bool eepromWritesLost)
    : m_dma(dma), m_eeprom(eepromWritesLost) {}

void BridgeRegisters::claim(BoardMap& map, int) {
    map.claimLocalConfig(*this, kCntrl, BoardMap::ReadWrite);
}

bool BridgeRegisters::readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value) {
    return m_eeprom.readLocalConfig(state, offset, value);
}

void BridgeRegisters::localConfigWritten(BoardState& state, uint32_t offset, uint32_t value,
                                         uint32_t previous) {
    // Bit 30 rising resets the DMA engine; holding it set across several writes counts only one
    // reset.
    if (rose(value, previous, kSoftwareReset)) {
        m_dma.localReset();
        ++m_softwareResets;
    }
    if (rose(value, previous, kReloadConfiguration)) {
        // Bit 29 rising is only counted here.
        ++m_configurationReloads;
    }
    m_eeprom.localConfigWritten(state, offset, value, previous);
}

}  // namespace vrk::board
