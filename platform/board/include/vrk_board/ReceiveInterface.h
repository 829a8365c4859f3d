#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardConfig.h>

#include <cstdint>
#include <map>
#include <vector>

namespace vrk::board {

// The third generation's receive interface in bank 2, sub-register 3: the
// receive setting (register 4), the interface status (register 3), the
// bit-banged ADC control word (register 2) and the ADCs' serial (SPI) port
// (registers 6 to 10).
class VRK_BOARD_EXPORT ReceiveInterface : public BoardArea {
  public:
    struct SpiTransfer {
        uint32_t address;
        uint32_t data;
        bool write;
    };

    explicit ReceiveInterface(const BoardConfig& config);

    const char* name() const override { return "receive interface"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    // The status bits the interface shows once aligned for a receive setting
    // (0 for a setting the board does not know).
    static uint32_t alignedStatus(int setting);

    const std::vector<uint32_t>& adcWords() const { return m_adcWords; }
    const std::vector<SpiTransfer>& spiTransfers() const { return m_spiTransfers; }
    uint32_t spiRegister(uint32_t address) const;

  private:
    BoardConfig m_config;
    uint32_t m_adcShift = 0;
    int m_adcBits = 0;
    std::vector<uint32_t> m_adcWords;
    std::map<uint32_t, uint32_t> m_spiRegisters;
    std::vector<SpiTransfer> m_spiTransfers;
    uint32_t m_spiResult = 0;
};

}  // namespace vrk::board
