/*
 * Simulates the board's five table memories, each reached through one shared window once a select
 * word picks it. The constructor sizes each memory by generation, and claim registers the window
 * under every select word. Reads and writes map the select word to a memory, then locate turns the
 * window word into an index, adding the rayline quarter taken from the main register. An
 * out-of-range access is recorded as an anomaly and its index is set to the memory's size, so a
 * write is dropped and a read yields 0 before stuck bits apply. Storage is allocated on the first
 * write.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/TableMemories.h>

#include <string>

namespace vrk::board {
namespace {

// Words in one rayline quarter; the window shows one quarter at a time, so rayline holds four
// quarters on the third generation and two otherwise.
constexpr uint32_t kRaylineQuarter = 0x20000;

}  // namespace

// Only sizes are set here: no words are stored until a memory's first write, and until then it
// reads as zeros.
TableMemories::TableMemories(int generation) {
    const bool third = generation == 3;
    m_sizes[Coefficients] = third ? 0x40000 : 0x20000;
    m_sizes[Shoot] = third ? 0x40000 : 0x20000;
    m_sizes[Focus] = third ? 0x100000 : 0x40000;
    m_sizes[Rayline] = third ? 4 * kRaylineQuarter : 2 * kRaylineQuarter;
    m_sizes[L2L] = 0x20000;
}

void TableMemories::claim(BoardMap& map, int) {
    for (const uint32_t select :
         {kSelectCoefficients, kSelectShoot, kSelectFocus, kSelectRayline, kSelectL2L}) {
        map.claimWindow(*this, select, BoardMap::ReadWrite);
    }
}

// Any select word other than the four named falls through to L2L.
TableMemories::Memory TableMemories::memoryUnder(uint32_t select) {
    switch (select) {
        case kSelectCoefficients:
            return Coefficients;
        case kSelectShoot:
            return Shoot;
        case kSelectFocus:
            return Focus;
        case kSelectRayline:
            return Rayline;
        default:
            return L2L;
    }
}

uint32_t TableMemories::locate(BoardState& state, Memory memory, uint32_t word) const {
    uint32_t index = word;
    if (memory == Rayline) {
        const uint32_t main = state.mainRegister();
        // Bit 2 of the main register picks the quarter on both generations, and the third adds bit
        // 7 as its high bit, e.g. main 0x84 gives quarter 3 and index 3 * 0x20000 + word.
        uint32_t quarter = (main >> 2) & 1;
        if (state.thirdGeneration()) {
            quarter |= ((main >> 7) & 1) << 1;
        }
        // A word past one quarter would spill into the next quarter, so it is refused before the
        // quarter offset is added.
        if (word >= kRaylineQuarter) {
            state.recordAnomaly("rayline window word " + std::to_string(word) +
                                " beyond its quarter");
            return m_sizes[memory];
        }
        index = quarter * kRaylineQuarter + word;
    }
    // Catches words beyond a smaller memory, e.g. shoot word 0x20000 on the second generation,
    // whose shoot size is 0x20000.
    if (index >= m_sizes[memory]) {
        state.recordAnomaly("table memory " + std::to_string(memory) + " has no word " +
                            std::to_string(index));
        // Clamped to the size itself, not size - 1, so callers still see it as out of range.
        index = m_sizes[memory];
    }
    return index;
}

uint32_t TableMemories::readWindow(BoardState& state, uint32_t select, uint32_t word) {
    const Memory memory = memoryUnder(select);
    const uint32_t index = locate(state, memory, word);
    // m_words stays empty until the first write, so this test yields 0 both for a never-written
    // memory and for an out-of-range index.
    const uint32_t value = index < m_words[memory].size() ? m_words[memory][index] : 0;
    // Stuck bits act on the value returned, not the stored word, so a fault changes what software
    // reads without changing memory.
    return stuckBits(state, memory).apply(index, value);
}

const StuckBits& TableMemories::stuckBits(const BoardState& state, Memory memory) {
    const MemoryFaults& faults = state.config.faults.memories;
    switch (memory) {
        case Coefficients:
            return faults.coefficients;
        case Shoot:
            return faults.shoot;
        case Focus:
            return faults.focus;
        case Rayline:
            return faults.rayline;
        default:
            return faults.l2l;
    }
}

void TableMemories::writeWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t value) {
    const Memory memory = memoryUnder(select);
    const uint32_t index = locate(state, memory, word);
    if (index >= m_sizes[memory]) {
        return;
    }
    if (m_words[memory].empty()) {
        // The whole memory is allocated zero-filled at once, so later writes can index it
        // directly.
        m_words[memory].assign(m_sizes[memory], 0);
    }
    m_words[memory][index] = value;
    // Counts only accepted writes per memory; refused ones returned above.
    ++m_written[memory];
}

// Reads stored words directly, without stuck bits or anomaly recording.
uint32_t TableMemories::word(Memory memory, uint32_t index) const {
    return index < m_words[memory].size() ? m_words[memory][index] : 0;
}

}  // namespace vrk::board
