#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardControlConfig.h>
#include <vrk_board/MotorMemoryPort.h>

#include <cstdint>

namespace vrk::board {

// The motor controller of a motor probe. On the second generation its
// registers are 0x40008 (command, strobed by bit 6; status A on reads),
// 0x40009 (step word; temperature on reads), 0x4000A (control; status B on
// reads) and 0x4000D (table length); on the third generation registers 1,
// 3, 5 and 9 of bank 2, sub-register 4 (status A, temperature and status B
// read from registers 2, 4 and 6), with the table length's high byte in
// register 10 of bank 2, sub-register 7, taken when register 1 there rises.
// A move steps the motor at once (up to an end stop) and leaves it busy for
// a few status reads; the home switch closes when the motor stands within a
// step of its home position. The controller's memory (MotorMemoryPort)
// shares its registers.
class VRK_BOARD_EXPORT MotorController : public BoardArea {
  public:
    MotorController(const MotorConfig& config, bool neverReady);

    const char* name() const override { return "motor controller"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    int position() const { return m_position; }
    bool enabled() const { return m_enabled; }
    bool automatic() const { return m_automatic; }
    bool atHome() const;
    // Moves made in each direction (bit 7 of the step word set: forward).
    uint64_t forwardMoves() const { return m_forwardMoves; }
    uint64_t backwardMoves() const { return m_backwardMoves; }
    uint64_t parameterLoads() const { return m_parameterLoads; }
    uint32_t tableLength() const { return m_tableLength; }

    // What the controller reports; a test may change it while the board is idle.
    MotorConfig& settings() { return m_config; }
    MotorMemoryPort& memory() { return m_memory; }

  private:
    void command(BoardState& state, uint32_t value, uint32_t stepWord);
    void control(uint32_t value, uint32_t previous);
    uint32_t statusA();

    MotorConfig m_config;
    MotorMemoryPort m_memory;
    bool m_neverReady;
    int m_position;
    int m_busyReads = 0;
    bool m_enabled = false;
    bool m_automatic = false;
    uint64_t m_forwardMoves = 0;
    uint64_t m_backwardMoves = 0;
    uint64_t m_parameterLoads = 0;
    uint32_t m_tableLength = 0;
};

}  // namespace vrk::board
