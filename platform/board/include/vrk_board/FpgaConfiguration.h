#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardConfig.h>

#include <cstdint>
#include <vector>

namespace vrk::board {

// The board's FPGAs as firmware loading sees them. A rising program bit in
// board register 0 clears its FPGA and makes it the one the configuration
// data port feeds (bits most significant first); a falling bit clears it. The
// FPGA is configured once a whole BitstreamImage for its kind and the board's
// generation has arrived. Until then the FPGA registers it owns read 0xFF
// (the board's map asks answers() before any other area's handler).
//
// It also answers what the configured FPGAs report about themselves: the
// transmit master's firmware id (register 7, or bank (1, 0) register 4 on the
// third generation), and on the third generation whether the receive FPGAs
// are loaded (bank (2, 3) register 13, bits 0xF0).
class VRK_BOARD_EXPORT FpgaConfiguration : public BoardArea {
  public:
    enum Fpga { Pci, TxMaster, TxSlave, Receive, Prepro, FpgaCount };

    explicit FpgaConfiguration(const BoardConfig& config);

    const char* name() const override { return "FPGA configuration"; }
    void claim(BoardMap& map, int generation) override;
    void controlWordWritten(BoardState& state, uint32_t value, uint32_t previous) override;
    void configDataWritten(BoardState& state, uint32_t bit) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;

    // Whether the FPGA behind a register is configured, so that it answers.
    bool answers(const BoardState& state, RegisterKey key) const;

    static uint32_t programBit(Fpga fpga);

    bool configured(Fpga fpga) const { return m_fpgas[fpga].configured; }
    // How many times a configuration of the FPGA was begun.
    int configurations(Fpga fpga) const { return m_fpgas[fpga].configurations; }
    int firmwareId(Fpga fpga) const { return m_fpgas[fpga].firmwareId; }

  private:
    struct State {
        bool configured = false;
        int firmwareId = 0;
        int configurations = 0;
        std::vector<uint8_t> received;
        bool complete = false;
    };

    Fpga owner(const BoardState& state, RegisterKey key) const;
    void finish(BoardState& state, State& fpga, Fpga kind);

    State m_fpgas[FpgaCount];
    int m_receiving = -1;  // the FPGA the data port feeds
    uint32_t m_shift = 0;
    int m_bits = 0;
};

}  // namespace vrk::board
