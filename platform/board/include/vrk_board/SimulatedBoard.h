#pragma once

#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardConfig.h>
#include <vrk_board/BoardExport.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/BoardState.h>
#include <vrk_pci/CardDevice.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrk::board {

// The simulated scanner board: the state of the board and of its bridge, one
// read and one write handler per address space, and the functional areas
// (BoardAreas.cpp) that the handlers reach through the board's map. Every
// handler runs under the board's own lock, so that a bus master inside the
// board and the inspecting test see consistent state.
class VRK_BOARD_EXPORT SimulatedBoard : public pci::CardDevice {
  public:
    explicit SimulatedBoard(const BoardConfig& config);
    ~SimulatedBoard() override;
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    uint32_t vendorId() const override;
    uint32_t deviceId() const override;
    pci::SlotRecord slot() const override;
    uint32_t subsystemId() const override;

    uint32_t readLocalConfig(uint32_t offset) override;
    void writeLocalConfig(uint32_t offset, uint32_t value) override;
    uint32_t readSpace(int space, uint32_t address) override;
    void writeSpace(int space, uint32_t address, uint32_t value) override;
    void readBlock(int space, uint32_t address, uint32_t* words, size_t count) override;
    void writeBlock(int space, uint32_t address, const uint32_t* words, size_t count) override;
    void attachTo(const std::shared_ptr<pci::KernelDevice>& kernel) override;

    // Inspection. The accessors lock the board; area() hands a test the area
    // itself, to be looked at while nothing else drives the board (the areas
    // never look each other up: they are given what they use when made).
    int generation() const;
    uint32_t controlWord() const;
    uint32_t selectWord() const;
    uint32_t localConfig(uint32_t offset) const;
    // The value last written to an FPGA register (bank and sub-register 0 on
    // the second generation).
    uint32_t registerValue(uint32_t bank, uint32_t sub, uint32_t reg) const;
    uint32_t mainRegister() const;
    uint32_t fifoRegister() const;
    std::vector<std::string> anomalies() const;
    // What answers where on this board (BoardMap::describe).
    std::string map() const;

    void startTrace();
    void stopTrace();
    std::vector<BoardAccess> trace() const;
    void clearTrace();

    template <typename Area>
    Area& area() {
        for (auto& candidate : m_areas) {
            if (auto* found = dynamic_cast<Area*>(candidate.get())) {
                return *found;
            }
        }
        throw std::logic_error("board area missing");
    }

    // For areas that act on their own (the bus master): the board's lock and
    // state.
    std::recursive_mutex& mutex() const { return m_mutex; }
    BoardState& state() { return m_state; }

  private:
    void record(BoardAccess::Kind kind, uint32_t address, uint32_t value);
    uint32_t readWindow(uint32_t word);
    void writeWindow(uint32_t word, uint32_t value);
    uint32_t readRegister(uint32_t reg);
    void writeRegister(uint32_t reg, uint32_t value);

    mutable std::recursive_mutex m_mutex;
    BoardState m_state;
    std::vector<std::unique_ptr<BoardArea>> m_areas;
    BoardMap m_map;
    bool m_tracing = false;
    std::vector<BoardAccess> m_trace;
};

// The list of areas a board is built from (BoardAreas.cpp), destroyed in
// this order. The board's state (with its configuration) is set when they are
// made; an area that acts on its own keeps the board to take its lock.
std::vector<std::unique_ptr<BoardArea>> makeBoardAreas(SimulatedBoard& board);

}  // namespace vrk::board
