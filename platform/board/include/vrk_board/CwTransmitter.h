#pragma once

#include <vrk_board/BoardArea.h>

#include <cstdint>

namespace vrk::board {

// The third generation's CW Doppler transmitter, bank 2 sub-register 5:
// registers 1-4 the frequency word, 7-12 the timing values, register 13 its
// start and stop commands. The start runs in three steps (commands 6, 7 and
// 3), each reporting done in bit 0x10, 0x08 or 0x20 of register 13;
// command 4 stops it.
class VRK_BOARD_EXPORT CwTransmitter : public BoardArea {
  public:
    const char* name() const override { return "CW transmitter"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    bool transmitting() const { return m_transmitting; }
    int starts() const { return m_starts; }
    int stops() const { return m_stops; }

  private:
    bool m_transmitting = false;
    int m_starts = 0;
    int m_stops = 0;
};

}  // namespace vrk::board
