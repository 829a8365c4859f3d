#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/TableMemories.h>

#include <string>

namespace vrk::board {
namespace {

constexpr uint32_t kRaylineQuarter = 0x20000;

}  // namespace

TableMemories::TableMemories(int generation) {
    const bool third = generation == 3;
    m_sizes[Coefficients] = third ? 0x40000 : 0x20000;
    m_sizes[Shoot] = third ? 0x40000 : 0x20000;
    m_sizes[Focus] = third ? 0x100000 : 0x40000;
    m_sizes[Rayline] = third ? 4 * kRaylineQuarter : 2 * kRaylineQuarter;
    m_sizes[L2L] = 0x20000;
}

bool TableMemories::locate(BoardState& state, uint32_t select, uint32_t word, Memory& memory,
                           uint32_t& index) const {
    index = word;
    switch (select) {
        case kSelectCoefficients:
            memory = Coefficients;
            break;
        case kSelectShoot:
            memory = Shoot;
            break;
        case kSelectFocus:
            memory = Focus;
            break;
        case kSelectL2L:
            memory = L2L;
            break;
        case kSelectRayline: {
            memory = Rayline;
            const uint32_t main = state.mainRegister();
            uint32_t quarter = (main >> 2) & 1;
            if (state.thirdGeneration()) {
                quarter |= ((main >> 7) & 1) << 1;
            }
            if (word >= kRaylineQuarter) {
                state.recordAnomaly("rayline window word " + std::to_string(word) +
                                    " beyond its quarter");
                index = m_sizes[memory];
                return true;
            }
            index = quarter * kRaylineQuarter + word;
            break;
        }
        default:
            return false;
    }
    if (index >= m_sizes[memory]) {
        state.recordAnomaly("table memory " + std::to_string(memory) + " has no word " +
                            std::to_string(index));
        index = m_sizes[memory];
    }
    return true;
}

bool TableMemories::readWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t& value) {
    Memory memory;
    uint32_t index;
    if (!locate(state, select, word, memory, index)) {
        return false;
    }
    value = index < m_words[memory].size() ? m_words[memory][index] : 0;
    value = stuckBits(state, memory).apply(index, value);
    return true;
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

bool TableMemories::writeWindow(BoardState& state, uint32_t select, uint32_t word, uint32_t value) {
    Memory memory;
    uint32_t index;
    if (!locate(state, select, word, memory, index)) {
        return false;
    }
    if (index >= m_sizes[memory]) {
        return true;
    }
    if (m_words[memory].empty()) {
        m_words[memory].assign(m_sizes[memory], 0);
    }
    m_words[memory][index] = value;
    ++m_written[memory];
    return true;
}

uint32_t TableMemories::word(Memory memory, uint32_t index) const {
    return index < m_words[memory].size() ? m_words[memory][index] : 0;
}

}  // namespace vrk::board
