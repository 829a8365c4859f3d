#pragma once

#include <vrk_board/BoardArea.h>

#include <cstdint>
#include <map>
#include <vector>

namespace vrk::board {

// The small FPGA memories (FIR coefficients, envelope, ...) reached through a
// data/address register and a strobed memory-select register: registers 8
// and 9 on the second generation, bank 2 sub-register 0 on the third. A
// memory word is 16 bits on the second generation, 8 on the third.
class VRK_BOARD_EXPORT FpgaMemoryPort : public BoardArea {
  public:
    static constexpr uint32_t kWords = 0x4000;

    const char* name() const override { return "FPGA memory port"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    uint32_t word(uint32_t memory, uint32_t address) const;
    uint64_t writes() const { return m_writes; }

  private:
    void store(BoardState& state, uint32_t memory, uint32_t address, uint32_t value);
    uint32_t load(uint32_t memory, uint32_t address) const;

    std::map<uint32_t, std::vector<uint32_t>> m_memories;
    uint32_t m_bytes[4] = {};  // second generation: the last four bytes given to register 8
    bool m_readLatched = false;
    uint32_t m_readValue = 0;
    uint64_t m_writes = 0;
};

}  // namespace vrk::board
