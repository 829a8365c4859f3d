#pragma once

#include <vrk_board/BoardArea.h>

#include <atomic>
#include <cstdint>

namespace vrk::board {

// The external trigger input (a BNC input or the footswitch) and the board
// signals beside it. A raised input is latched into the bridge's interrupt
// status (INTCSR bit 15) until the driver pulses the acknowledge bit of the
// FIFO register (bit 12 on the second generation, bit 4 on the third); the
// footswitch is heard only while its enable bit is set (bit 11, or bit 3);
// a print pulse is a rise of bit 10 (or bit 2).
//
// A test raises the inputs from any thread.
class VRK_BOARD_EXPORT TriggerInputs : public BoardArea {
  public:
    const char* name() const override { return "trigger inputs"; }
    void claim(BoardMap& map, int generation) override;
    bool readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    void raiseBncInput() { m_pending = true; }
    void pressFootswitch();

    bool pending() const { return m_pending; }
    bool footswitchEnabled() const { return m_footswitchEnabled; }
    int acknowledgements() const { return m_acknowledgements; }
    int printPulses() const { return m_printPulses; }

  private:
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_footswitchEnabled{false};
    std::atomic<int> m_acknowledgements{0};
    std::atomic<int> m_printPulses{0};
};

}  // namespace vrk::board
