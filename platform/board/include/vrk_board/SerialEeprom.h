#pragma once

#include <vrk_board/BoardArea.h>

#include <array>
#include <cstdint>

namespace vrk::board {

// The bridge's serial EEPROM of 128 words of 16 bits, on the EEPROM lines of
// the bridge's CNTRL register: bit 24 clock, bit 25 chip select, bit 26 data
// in, bit 27 data out. It answers the three-wire command set: after chip
// select, a start bit, two opcode bits and eight address bits (the top one
// unused), clocked in on rising clock edges; a read then shifts the word out
// most significant bit first, one bit per rising edge; a write takes sixteen
// data bits and stores them when chip select falls, but only after a write
// enable command (opcode 0, address 11xxxxxx) and until a write disable
// (address 00xxxxxx). Fresh, every word reads 0xFFFF. The bridge
// (BridgeRegisters) hands it the accesses to CNTRL.
class VRK_BOARD_EXPORT SerialEeprom {
  public:
    static constexpr int kWords = 128;

    explicit SerialEeprom(bool writesLost);

    bool readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value);
    void localConfigWritten(BoardState& state, uint32_t offset, uint32_t value, uint32_t previous);

    uint16_t word(int address) const;
    void setWord(int address, uint16_t value);
    bool writeEnabled() const { return m_writeEnabled; }
    int wordsStored() const { return m_stored; }
    int writesRefused() const { return m_refused; }

  private:
    enum class Phase { Start, Opcode, Address, Data, Output, Done };

    void clockIn(BoardState& state, uint32_t bit);
    void addressComplete(BoardState& state);
    void deselected(BoardState& state);

    std::array<uint16_t, kWords> m_words;
    bool m_writesLost;
    bool m_selected = false;
    bool m_writeEnabled = false;
    Phase m_phase = Phase::Start;
    int m_bits = 0;
    uint32_t m_opcode = 0;
    uint32_t m_address = 0;
    uint32_t m_data = 0;
    uint32_t m_dataOut = 0;
    int m_stored = 0;
    int m_refused = 0;
};

}  // namespace vrk::board
