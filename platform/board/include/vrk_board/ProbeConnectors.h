#pragma once

#include <vrk_board/BoardArea.h>

#include <array>
#include <cstdint>

namespace vrk::board {

// The three probe connectors: their code word, shifted out bit by bit, and
// the relays of their three select lines. Both sit behind register 4 on the
// second generation and register 1 of bank 1, sub-register 0 on the third:
// bit 2 rising with bit 1 loads the code word, with bit 0 shifts its next
// bit (bit 14 first) to bit 0 of the register; bit 7 rising with bit 6 fires
// the relay command in bits 3 to 5. The transmit master (TransmitMaster)
// hands it the accesses to that register.
class VRK_BOARD_EXPORT ProbeConnectors {
  public:
    explicit ProbeConnectors(uint32_t codeWord);

    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value);
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value, uint32_t previous);

    // Level of select line 1 to 3 (-1 before its relay ever switched) and the
    // number of times its relay was driven.
    int lineLevel(int line) const;
    int relayOperations(int line) const;
    int relayOperations() const;

  private:
    uint32_t m_codeWord;
    int m_nextBit = -1;
    uint32_t m_output = 0;
    std::array<int, 3> m_levels{{-1, -1, -1}};
    std::array<int, 3> m_operations{};
};

}  // namespace vrk::board
