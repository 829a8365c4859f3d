#pragma once

#include <vrk_board/BoardExport.h>
#include <vrk_board/BoardState.h>

#include <cstdint>

namespace vrk::board {

class BoardMap;

// One functional area of the simulated board. It claims on the board's map
// the addresses it answers, and the map hands it the accesses to those and
// no others: per address space one read and one write handler. Writes to the
// FPGA register file and to the bridge's registers are stored by the board
// before the area hears of them.
class VRK_BOARD_EXPORT BoardArea {
  public:
    virtual ~BoardArea();

    // How the map names the area.
    virtual const char* name() const = 0;
    // Claims on the map what the area answers on a board of this generation.
    virtual void claim(BoardMap& map, int generation) = 0;

    // A register read answered with false reads as last written.
    virtual bool readRegister(BoardState& state, RegisterKey key, uint32_t& value);
    virtual void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                 uint32_t previous);

    // A bridge register read answered with false reads as last written.
    virtual bool readLocalConfig(BoardState& state, uint32_t offset, uint32_t& value);
    virtual void localConfigWritten(BoardState& state, uint32_t offset, uint32_t value,
                                    uint32_t previous);

    // The window behind a select word other than the register file's.
    virtual uint32_t readWindow(BoardState& state, uint32_t select, uint32_t word);
    virtual void writeWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t value);

    // Board register 0 and the serial configuration data port.
    virtual void controlWordWritten(BoardState& state, uint32_t value, uint32_t previous);
    virtual void configDataWritten(BoardState& state, uint32_t bit);
};

// Rising edge of the given bits between two values of a strobed register.
inline bool rose(uint32_t value, uint32_t previous, uint32_t bits) {
    return (value & bits) == bits && (previous & bits) != bits;
}

}  // namespace vrk::board
