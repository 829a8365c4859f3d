#include <vrk_board/BridgeRegisters.h>
#include <vrk_board/CwTransmitter.h>
#include <vrk_board/DataFifo.h>
#include <vrk_board/DdrPhaseModel.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FpgaConfiguration.h>
#include <vrk_board/FpgaMemoryPort.h>
#include <vrk_board/MotorController.h>
#include <vrk_board/ReceiveInterface.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_board/TableMemories.h>
#include <vrk_board/TransmitMaster.h>
#include <vrk_board/TriggerInputs.h>
#include <vrk_board/VcaChips.h>
#include <vrk_board/Watchdog.h>

namespace vrk::board {

// The board's areas. A new area is one more line here (and its own files,
// with its claims on the board's map). The DMA engine comes first, so that
// its worker is stopped before the other areas go.
std::vector<std::unique_ptr<BoardArea>> makeBoardAreas(SimulatedBoard& board) {
    const BoardConfig& config = board.state().config;
    auto memories = std::make_unique<TableMemories>(config.generation);
    auto dma = std::make_unique<DmaEngine>(board, *memories);
    auto bridge = std::make_unique<BridgeRegisters>(*dma, config.faults.eepromWriteLost);
    std::vector<std::unique_ptr<BoardArea>> areas;
    areas.push_back(std::move(dma));
    areas.push_back(std::move(bridge));
    areas.push_back(std::move(memories));
    areas.push_back(std::make_unique<FpgaConfiguration>(config));
    areas.push_back(std::make_unique<TriggerInputs>());
    areas.push_back(std::make_unique<DataFifo>());
    areas.push_back(std::make_unique<FpgaMemoryPort>());
    areas.push_back(std::make_unique<TransmitMaster>(config));
    areas.push_back(std::make_unique<Watchdog>());
    areas.push_back(std::make_unique<MotorController>(config.motor, config.faults.motorNeverReady));
    areas.push_back(std::make_unique<DdrPhaseModel>(config));
    areas.push_back(std::make_unique<ReceiveInterface>(config));
    areas.push_back(std::make_unique<CwTransmitter>());
    areas.push_back(std::make_unique<VcaChips>());
    return areas;
}

}  // namespace vrk::board
