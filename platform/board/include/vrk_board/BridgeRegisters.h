#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/SerialEeprom.h>

namespace vrk::board {

class DmaEngine;

// The PCI bridge's own behaviour on its CNTRL register beyond storing it: the
// software reset, which also stops the bridge's DMA channel, the
// configuration reload, and the lines of the serial EEPROM.
class VRK_BOARD_EXPORT BridgeRegisters : public BoardArea {
  public:
    BridgeRegisters(DmaEngine& dma, bool eepromWritesLost);

    const char* name() const override { return "bridge"; }
    void claim(BoardMap& map, int generation) override;
    bool readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value) override;
    void localConfigWritten(BoardState& state, uint32_t offset, uint32_t value,
                            uint32_t previous) override;

    int softwareResets() const { return m_softwareResets; }
    int configurationReloads() const { return m_configurationReloads; }
    SerialEeprom& eeprom() { return m_eeprom; }

  private:
    DmaEngine& m_dma;
    SerialEeprom m_eeprom;
    int m_softwareResets = 0;
    int m_configurationReloads = 0;
};

}  // namespace vrk::board
