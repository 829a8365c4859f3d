#pragma once

#include <vrk_board/BoardConfig.h>
#include <vrk_board/BoardExport.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_pci/KernelDevice.h>

#include <memory>
#include <vector>

namespace vrk::board {

// Boards plugged into a freshly installed kernel device.
struct InstalledBoards {
    std::shared_ptr<pci::KernelDevice> kernel;
    std::vector<std::shared_ptr<SimulatedBoard>> boards;  // config.cardCount of them

    SimulatedBoard& first() const { return *boards.front(); }
};

// Makes a kernel device with config.cardCount boards of this configuration
// (and its platform faults) and installs it for the driver to find.
VRK_BOARD_EXPORT InstalledBoards installSimulatedBoard(const BoardConfig& config);

// Goes back to what the environment asks for (VRK_SIMULATED_BOARD).
VRK_BOARD_EXPORT void uninstallSimulatedBoard();

}  // namespace vrk::board
