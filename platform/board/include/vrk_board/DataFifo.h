#pragma once

#include <vrk_board/BoardArea.h>

#include <cstdint>
#include <deque>

namespace vrk::board {

// The data FIFO in its test mode (main-register bit 0x10): bytes written to
// FPGA register 3 (third generation: bank (0, 1) register 6) come out four at
// a time, low byte first, in the window of the acquisition data path.
class VRK_BOARD_EXPORT DataFifo : public BoardArea {
  public:
    const char* name() const override { return "data FIFO"; }
    void claim(BoardMap& map, int generation) override;
    uint32_t readWindow(BoardState& state, uint32_t select, uint32_t word) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    size_t bytesQueued() const { return m_bytes.size(); }

  private:
    std::deque<uint8_t> m_bytes;
    uint32_t m_wordsRead = 0;
};

}  // namespace vrk::board
