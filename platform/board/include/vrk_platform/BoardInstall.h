#pragma once

#include <vrk_platform/BoardConfig.h>
#include <vrk_platform/KernelDevice.h>
#include <vrk_platform/PlatformExport.h>
#include <vrk_platform/SimulatedBoard.h>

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
VRK_PLATFORM_EXPORT InstalledBoards installSimulatedBoard(const BoardConfig& config);

// Goes back to what the environment asks for (VRK_SIMULATED_BOARD).
VRK_PLATFORM_EXPORT void uninstallSimulatedBoard();

}  // namespace vrk::board
