#pragma once

#include <vrk_board/BoardArea.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vrk::board {

// The third generation's four variable-gain amplifier chips behind bank 2,
// sub-register 3, register 5: bits 2-5 are the chips' active-low selects,
// bit 1 the data line, bit 0 the clock. A chip takes the data bit on each
// rising clock while it is selected; when the selects go high again, the
// ten bytes it received (least significant bit first) are its new frame.
// The second generation's single VCA level is FPGA register 14.
class VRK_BOARD_EXPORT VcaChips : public BoardArea {
  public:
    static constexpr int kChips = 4;
    static constexpr int kFrameBytes = 10;
    using Frame = std::array<uint8_t, kFrameBytes>;

    const char* name() const override { return "VCA chips"; }
    void claim(BoardMap& map, int generation) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    // Every complete frame each chip received, in order.
    const std::vector<Frame>& frames(int chip) const { return m_frames[chip]; }
    // Transfers that did not carry exactly ten bytes.
    int brokenFrames() const { return m_broken; }

  private:
    std::vector<Frame> m_frames[kChips];
    uint32_t m_selected = 0;  // bit c: chip c selected during the transfer
    std::vector<uint8_t> m_bits;
    int m_broken = 0;
};

}  // namespace vrk::board
