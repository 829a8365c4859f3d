#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/DataFifo.h>

namespace vrk::board {
namespace {

constexpr uint32_t kFifoTestMode = 0x10;
constexpr size_t kFifoBytes = 0x4000;

}  // namespace

void DataFifo::registerWritten(BoardState& state, RegisterKey key, uint32_t value, uint32_t) {
    const bool dataRegister = state.thirdGeneration() ? key.is(0, 1, 6) : key.reg == 3;
    if (!dataRegister || (state.mainRegister() & kFifoTestMode) == 0) {
        return;
    }
    if (m_bytes.size() >= kFifoBytes) {
        state.recordAnomaly("data FIFO overflow");
        return;
    }
    m_bytes.push_back(static_cast<uint8_t>(value));
}

bool DataFifo::readWindow(BoardState& state, uint32_t select, uint32_t, uint32_t& value) {
    if (select != kSelectDataPath) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 4 && !m_bytes.empty(); ++i) {
        value |= uint32_t{m_bytes.front()} << (8 * i);
        m_bytes.pop_front();
    }
    value = state.config.faults.memories.dataFifo.apply(m_wordsRead++, value);
    return true;
}

}  // namespace vrk::board
