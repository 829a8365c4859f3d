#include <vrk_platform/BridgeRegisters.h>
#include <vrk_platform/DataFifo.h>
#include <vrk_platform/DdrPhaseModel.h>
#include <vrk_platform/FpgaMemoryPort.h>
#include <vrk_platform/MotorMemoryPort.h>
#include <vrk_platform/ReceiveInterface.h>
#include <vrk_platform/SimulatedBoard.h>
#include <vrk_platform/TableMemories.h>

namespace vrk::board {

// The board's areas in the order the handlers ask them. A new area is one
// more line here (and its own files).
std::vector<std::unique_ptr<BoardArea>> makeBoardAreas(SimulatedBoard& board) {
    const BoardConfig& config = board.state().config;
    std::vector<std::unique_ptr<BoardArea>> areas;
    areas.push_back(std::make_unique<BridgeRegisters>());
    areas.push_back(std::make_unique<TableMemories>(config.generation));
    areas.push_back(std::make_unique<DataFifo>());
    areas.push_back(std::make_unique<FpgaMemoryPort>());
    areas.push_back(std::make_unique<MotorMemoryPort>());
    areas.push_back(std::make_unique<DdrPhaseModel>(config));
    areas.push_back(std::make_unique<ReceiveInterface>(config));
    return areas;
}

}  // namespace vrk::board
