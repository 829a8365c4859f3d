/*
 * Models the data FIFO: bytes written to the FIFO register while the main register's test-mode bit
 * is set queue up, and reads of the data-path window drain them four at a time. Each read then
 * passes through the FIFO's stuck-bit fault.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/DataFifo.h>

namespace vrk::board {
namespace {

constexpr uint32_t kFifoTestMode = 0x10;
constexpr size_t kFifoBytes = 0x4000;

}  // namespace

void DataFifo::claim(BoardMap& map, int generation) {
    map.claimWindow(*this, kSelectDataPath, BoardMap::Read);
    map.claimRegister(*this, generation == 3 ? RegisterKey{0, 1, 6} : RegisterKey{0, 0, 3},
                      BoardMap::Write);
}

void DataFifo::registerWritten(BoardState& state, RegisterKey, uint32_t value, uint32_t) {
    if ((state.mainRegister() & kFifoTestMode) == 0) {
        return;
    }
    // Holds at most 0x4000 bytes; a byte beyond that is dropped and reported as an anomaly.
    if (m_bytes.size() >= kFifoBytes) {
        state.recordAnomaly("data FIFO overflow");
        return;
    }
    m_bytes.push_back(static_cast<uint8_t>(value));
}

uint32_t DataFifo::readWindow(BoardState& state, uint32_t, uint32_t) {
    uint32_t value = 0;
    // The first queued byte lands in bits 0 to 7; queued 0x11 and 0x22 read as 0x00002211, missing
    // bytes staying 0.
    for (int i = 0; i < 4 && !m_bytes.empty(); ++i) {
        value |= uint32_t{m_bytes.front()} << (8 * i);
        m_bytes.pop_front();
    }
    // The counter advances on every read, an empty one included, so the fault sees each word's
    // position.
    return state.config.faults.memories.dataFifo.apply(m_wordsRead++, value);
}

}  // namespace vrk::board
