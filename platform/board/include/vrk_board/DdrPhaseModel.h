#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardConfig.h>

#include <cstdint>
#include <vector>

namespace vrk::board {

// The clock managers and phase shifters in front of the DDR memories, with
// their test-pattern generators. A phase shifter starts at step 0 when its
// clock manager is reset and moves one step per strobe; inside a good window
// (BoardConfig::ddrWindows) a test pattern reads back exactly, outside it
// comes back corrupted. Lock and step completion show in status bits after
// BoardConfig::statusReads reads.
//
// Second generation, memory 0: command register 2 (bits 0x01 reset, 0x02 up,
// 0x04 step, 0x20 with 0x08 read one word, 0x40 start, 0x10 count query),
// pattern code in register 13; register 2 reads back the answer to the last
// command. Third generation, memory 0: command bank (0, 2) register 1,
// pattern code bank (2, 6) register 1, status, count and data in bank (0, 1)
// registers 8, 9, 10. Memory 1: command bank (0, 2) register 2 (also the
// pattern number x 8), start strobe bank (0, 2) register 5 bit 0x80, status
// bank (0, 1) register 11, the two read-back sides in banks (2, 6) and (1, 0).
class VRK_BOARD_EXPORT DdrPhaseModel : public BoardArea {
  public:
    explicit DdrPhaseModel(const BoardConfig& config);

    const char* name() const override { return "DDR phase model"; }
    void claim(BoardMap& map, int generation) override;
    bool readRegister(BoardState& state, RegisterKey key, uint32_t& value) override;
    void registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                         uint32_t previous) override;

    int phase(int memory) const { return m_channels[memory].phase; }
    int stepsMoved(int memory) const { return m_channels[memory].stepsMoved; }
    int resets(int memory) const { return m_channels[memory].resets; }

    // The word a test pattern gives at a position when it reads back exactly.
    static uint32_t expectedWord(int memory, int pattern, int index);

  private:
    struct Channel {
        std::vector<PhaseWindow> windows;
        int phase = 0;
        int stepsMoved = 0;
        int resets = 0;
        int lockReadsLeft = 0;  // locked from power-up
        int stepReadsLeft = 0;
        int pattern = 0;
        int readIndex[2] = {0, 0};
    };

    void command(Channel& channel, uint32_t value, uint32_t previous);
    uint32_t nextWord(Channel& channel, int side, int memory);
    uint32_t status(Channel& channel);

    BoardConfig m_config;
    Channel m_channels[2];
    uint32_t m_answer = 0;        // second generation: what register 2 reads back
    uint32_t m_dataWord = 0;      // third generation memory 0: the word read last
    uint32_t m_sideWord[2] = {};  // third generation memory 1: the words read last, sides A and B
};

}  // namespace vrk::board
