#pragma once

#include <vrk_board/BoardExport.h>
#include <vrk_board/BoardState.h>

#include <cstdint>

namespace vrk::board {

// One functional area of the simulated board. The board's handlers dispatch
// every access to the areas in turn; an area answers what is its own and
// leaves the rest (false) to the others. Writes to the FPGA register file are
// stored by the board before the areas hear of them, and a register read that
// no area answers gives the value last written.
class VRK_BOARD_EXPORT BoardArea {
  public:
    virtual ~BoardArea();

    virtual bool readRegister(BoardState& state, RegisterKey key, uint32_t& value);
    virtual void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                 uint32_t previous);

    virtual bool readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value);
    virtual void localConfigWritten(BoardState& state, uint32_t offset, uint32_t value,
                                    uint32_t previous);

    // The window behind a select word other than the register file's.
    virtual bool readWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t& value);
    virtual bool writeWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t value);

    // Board register 0 and the serial configuration data port.
    virtual void controlWordWritten(BoardState& state, uint32_t value, uint32_t previous);
    virtual void configDataWritten(BoardState& state, uint32_t bit);
};

// Rising edge of the given bits between two values of a strobed register.
inline bool rose(uint32_t value, uint32_t previous, uint32_t bits) {
    return (value & bits) == bits && (previous & bits) != bits;
}

}  // namespace vrk::board
