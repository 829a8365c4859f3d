#pragma once

#include <vrk_board/BoardArea.h>

#include <cstdint>

namespace vrk::board {

// The transmit master's watchdog: four bytes shifted into register 0x40004
// (most significant first), latched by a rising bit 0 of register 0x40005,
// and read back a byte at a time through register 0x40004 with bits 1-2 of
// register 0x40005 choosing the byte. The counter has run down by one tick
// by the time it is read.
class VRK_BOARD_EXPORT Watchdog : public BoardArea {
  public:
    const char* name() const override { return "watchdog"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    uint32_t latched() const { return m_latched; }
    int starts() const { return m_starts; }

  private:
    uint32_t m_shift = 0;
    uint32_t m_latched = 0;
    uint32_t m_counter = 0;
    int m_starts = 0;
};

}  // namespace vrk::board
