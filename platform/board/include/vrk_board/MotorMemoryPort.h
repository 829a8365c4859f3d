#pragma once

#include <vrk_board/BoardArea.h>

#include <cstdint>
#include <vector>

namespace vrk::board {

// The motor controller's memory of 8-bit words: address, data and a write
// strobe in registers 0x4000C, 0x4000B and 0x4000A (read through 0x4000D) on
// the second generation; in bank 2 sub-registers 4 and 7 on the third. The
// motor controller (MotorController) hands it the accesses to its registers.
class VRK_BOARD_EXPORT MotorMemoryPort {
  public:
    static constexpr uint32_t kWords = 0x10000;

    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value);
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value, uint32_t previous);

    uint32_t word(uint32_t address) const;
    uint64_t writes() const { return m_writes; }

  private:
    uint32_t address(const BoardState& state) const;

    std::vector<uint8_t> m_words;
    uint64_t m_writes = 0;
};

}  // namespace vrk::board
