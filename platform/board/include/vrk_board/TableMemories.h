#pragma once

#include <vrk_board/BoardArea.h>

#include <cstdint>
#include <vector>

namespace vrk::board {

// The table memories that appear in the window under their select words:
// gain and filter compound, shoot, focus, rayline (reached in quarters of
// 0x20000 words through main-register bits 2 and 7) and the memory of the
// line-to-line test. A read goes through the memory's stuck-bit fault
// (BoardFaults::memories); what was written stays as it was.
class VRK_BOARD_EXPORT TableMemories : public BoardArea {
  public:
    enum Memory { Coefficients, Shoot, Focus, Rayline, L2L, MemoryCount };

    explicit TableMemories(int generation);

    const char* name() const override { return "table memories"; }
    void claim(BoardMap& map, int generation) override;
    uint32_t readWindow(BoardState& state, uint32_t select, uint32_t word) override;
    void writeWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t value) override;

    // Words of a memory (rayline: quarter * 0x20000 + word); unwritten words read 0.
    uint32_t size(Memory memory) const { return m_sizes[memory]; }
    uint32_t word(Memory memory, uint32_t index) const;
    // How many words have been written into a memory.
    uint64_t wordsWritten(Memory memory) const { return m_written[memory]; }

  private:
    static const StuckBits& stuckBits(const BoardState& state, Memory memory);
    static Memory memoryUnder(uint32_t select);
    // The word a window access reaches; the memory's size for one beyond it.
    uint32_t locate(BoardState& state, Memory memory, uint32_t word) const;

    uint32_t m_sizes[MemoryCount];
    std::vector<uint32_t> m_words[MemoryCount];  // allocated on first write
    uint64_t m_written[MemoryCount] = {};
};

}  // namespace vrk::board
