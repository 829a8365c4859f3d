#include <vrk_board/BridgeRegisters.h>
#include <vrk_board/CwTransmitter.h>
#include <vrk_board/DataFifo.h>
#include <vrk_board/DdrPhaseModel.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FpgaConfiguration.h>
#include <vrk_board/FpgaMemoryPort.h>
#include <vrk_board/MotorController.h>
#include <vrk_board/MotorMemoryPort.h>
#include <vrk_board/PowerSupply.h>
#include <vrk_board/ProbeConnectors.h>
#include <vrk_board/ReceiveInterface.h>
#include <vrk_board/SerialEeprom.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_board/TableMemories.h>
#include <vrk_board/TriggerInputs.h>
#include <vrk_board/VcaChips.h>
#include <vrk_board/Watchdog.h>

namespace vrk::board {

// The board's areas in the order the handlers ask them. A new area is one
// more line here (and its own files). The DMA engine comes first, so that its
// worker is stopped before the other areas go; the FPGA configuration next,
// so that an FPGA without its bitstream answers none of its registers.
std::vector<std::unique_ptr<BoardArea>> makeBoardAreas(SimulatedBoard& board) {
    const BoardConfig& config = board.state().config;
    auto memories = std::make_unique<TableMemories>(config.generation);
    std::vector<std::unique_ptr<BoardArea>> areas;
    areas.push_back(std::make_unique<DmaEngine>(board, *memories));
    areas.push_back(std::make_unique<FpgaConfiguration>(config));
    areas.push_back(std::make_unique<BridgeRegisters>());
    areas.push_back(std::move(memories));
    areas.push_back(std::make_unique<DataFifo>());
    areas.push_back(std::make_unique<FpgaMemoryPort>());
    areas.push_back(std::make_unique<MotorMemoryPort>());
    areas.push_back(std::make_unique<DdrPhaseModel>(config));
    areas.push_back(std::make_unique<ReceiveInterface>(config));
    areas.push_back(std::make_unique<Watchdog>());
    areas.push_back(std::make_unique<CwTransmitter>());
    areas.push_back(std::make_unique<VcaChips>());
    areas.push_back(std::make_unique<PowerSupply>(config));
    areas.push_back(std::make_unique<ProbeConnectors>(config.probeCodeWord));
    areas.push_back(std::make_unique<TriggerInputs>());
    areas.push_back(std::make_unique<MotorController>(config.motor, config.faults.motorNeverReady));
    areas.push_back(std::make_unique<SerialEeprom>(config.faults.eepromWriteLost));
    return areas;
}

}  // namespace vrk::board
