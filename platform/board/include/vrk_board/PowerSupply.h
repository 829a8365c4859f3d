#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardControlConfig.h>

#include <cstdint>

namespace vrk::board {

// The transmit power supply and its monitor converter. The driver programs
// the supply through a data register whose writes a strobe register latches
// (registers 5 and 4 on the second generation, registers 2 and 3 latched by
// register 1 of bank 1, sub-register 0 on the third); what the latched
// values mean depends on the supply's version:
// - version 1: two words carrying the positive and negative level index;
// - version 2: a high or a low range per rail, no level at all (the rails
//   then carry 47 or 6 V and -47 or -6 V, the ends of that supply's table);
// - version 3 (second generation): a 24-bit word shifted in bit by bit, with
//   the rails' shift-register codes;
// - versions 4 and 5 (third generation): an 8-bit word of two level indices,
//   or a 16-bit word of two codes, shifted in the same way.
// The monitor converts a rail (channel 0 positive, 1 negative) when bit 4 of
// its register rises (register 6, or register 4 of bank 1, sub-register 0)
// and answers with the 8-bit reading (register 6, or register 3 there).
// The transmit master (TransmitMaster) hands it the accesses to these
// registers.
class VRK_BOARD_EXPORT PowerSupply {
  public:
    explicit PowerSupply(const BoardConfig& config);

    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value);
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value, uint32_t previous);

    int version() const { return m_version; }
    // The word last latched from the shift register (versions 3 to 5).
    uint32_t latchedWord() const { return m_latchedWord; }
    uint64_t latches() const { return m_latches; }
    // The level index each rail is at, -1 while none is programmed (version
    // 2 never tells one).
    int positiveIndex() const { return m_positiveIndex; }
    int negativeIndex() const { return m_negativeIndex; }
    // Version 2: the range each rail is switched to, -1 none yet, 0 low, 1 high.
    int positiveRange() const { return m_positiveRange; }
    int negativeRange() const { return m_negativeRange; }
    double positiveVolts() const;
    double negativeVolts() const;
    uint64_t conversions() const { return m_conversions; }

    // What the rails carry; a test may change it while the board is idle.
    PowerSupplyConfig& rails() { return m_rails; }

  private:
    void latchedBySecondGeneration(uint32_t data);
    void latchedByThirdGeneration(uint32_t data, uint32_t clock);
    void wordLatched(uint32_t word);
    double nominalPositive() const;
    double nominalNegative() const;
    uint32_t reading(uint32_t channel) const;

    PowerSupplyConfig m_rails;
    int m_version;
    int m_positiveIndex = -1;
    int m_negativeIndex = -1;
    int m_positiveRange = -1;
    int m_negativeRange = -1;
    int m_range = -1;              // version 2: range named before the rail
    int m_positiveLow = 0;         // version 1: low bits of the positive index
    uint32_t m_dataRegister = 0;   // register 5, or register 2 of bank 1
    uint32_t m_clockRegister = 0;  // register 3 of bank 1
    uint32_t m_dataLine = 0;       // serial data line as last latched
    uint32_t m_clockLine = 0;      // serial clock line as last latched
    uint32_t m_latchLine = 0;      // parallel latch line as last latched
    uint32_t m_shift = 0;          // bits shifted in so far
    uint32_t m_latchedWord = 0;
    uint64_t m_latches = 0;
    uint32_t m_reading = 0;
    uint64_t m_conversions = 0;
};

}  // namespace vrk::board
