#pragma once

#include <vrk_board/BoardArea.h>

namespace vrk::board {

// The PCI bridge's own behaviour on its local configuration registers beyond
// storing them: the software reset and the configuration reload in CNTRL.
class VRK_BOARD_EXPORT BridgeRegisters : public BoardArea {
  public:
    void localConfigWritten(BoardState& state, uint32_t offset, uint32_t value,
                            uint32_t previous) override;

    int softwareResets() const { return m_softwareResets; }
    int configurationReloads() const { return m_configurationReloads; }

  private:
    int m_softwareResets = 0;
    int m_configurationReloads = 0;
};

}  // namespace vrk::board
