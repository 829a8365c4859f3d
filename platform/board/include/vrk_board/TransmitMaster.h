#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardConfig.h>
#include <vrk_board/PowerSupply.h>
#include <vrk_board/ProbeConnectors.h>

#include <cstdint>

namespace vrk::board {

// The transmit master FPGA's control registers, whose lines several parts of
// the board share: registers 4 to 6 on the second generation, registers 1 to
// 4 of bank 1, sub-register 0 on the third. Register 4 (bank 1 register 1)
// strobes the power supply's latch and drives the probe connectors; the
// others carry the power supply's data, clock and monitor. On the second
// generation the FPGA's register test also sits here: register 5 reads back
// what was written to it, shifted right by one for every write of register 4.
class VRK_BOARD_EXPORT TransmitMaster : public BoardArea {
  public:
    explicit TransmitMaster(const BoardConfig& config);

    const char* name() const override { return "transmit master"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    PowerSupply& powerSupply() { return m_power; }
    ProbeConnectors& probeConnectors() { return m_probes; }

  private:
    PowerSupply m_power;
    ProbeConnectors m_probes;
    uint32_t m_registerTest = 0;  // second generation: what register 5 reads
};

}  // namespace vrk::board
