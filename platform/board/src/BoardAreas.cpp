#include <vrk_platform/BridgeRegisters.h>
#include <vrk_platform/CwTransmitter.h>
#include <vrk_platform/DataFifo.h>
#include <vrk_platform/DdrPhaseModel.h>
#include <vrk_platform/DmaEngine.h>
#include <vrk_platform/FpgaConfiguration.h>
#include <vrk_platform/FpgaMemoryPort.h>
#include <vrk_platform/MotorController.h>
#include <vrk_platform/MotorMemoryPort.h>
#include <vrk_platform/PowerSupply.h>
#include <vrk_platform/ProbeConnectors.h>
#include <vrk_platform/ReceiveInterface.h>
#include <vrk_platform/SerialEeprom.h>
#include <vrk_platform/SimulatedBoard.h>
#include <vrk_platform/TableMemories.h>
#include <vrk_platform/TriggerInputs.h>
#include <vrk_platform/VcaChips.h>
#include <vrk_platform/Watchdog.h>

namespace vrk::board {

// The board's areas in the order the handlers ask them. A new area is one
// more line here (and its own files). The DMA engine comes first, so that its
// worker is stopped before the other areas go; the FPGA configuration next,
// so that an FPGA without its bitstream answers none of its registers.
std::vector<std::unique_ptr<BoardArea>> makeBoardAreas(SimulatedBoard& board) {
    const BoardConfig& config = board.state().config;
    std::vector<std::unique_ptr<BoardArea>> areas;
    areas.push_back(std::make_unique<DmaEngine>(board));
    areas.push_back(std::make_unique<FpgaConfiguration>(config));
    areas.push_back(std::make_unique<BridgeRegisters>());
    areas.push_back(std::make_unique<TableMemories>(config.generation));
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
