#include <vrk_board/BoardInstall.h>

#include <cstdlib>
#include <cstring>

#include "EnvironmentBoard.h"

namespace vrk::board {
namespace {

std::shared_ptr<pci::KernelDevice> makeKernel(
    const BoardConfig& config, std::vector<std::shared_ptr<SimulatedBoard>>& boards) {
    auto kernel = std::make_shared<pci::KernelDevice>();
    kernel->setPresent(!config.faults.noKernelDevice);
    kernel->setOpenFails(config.faults.openFails);
    for (int i = 0; i < config.cardCount; ++i) {
        auto board = std::make_shared<SimulatedBoard>(config);
        kernel->plugIn(board);
        boards.push_back(std::move(board));
    }
    return kernel;
}

}  // namespace

InstalledBoards installSimulatedBoard(const BoardConfig& config) {
    InstalledBoards installed;
    installed.kernel = makeKernel(config, installed.boards);
    pci::installKernelDevice(installed.kernel);
    return installed;
}

void uninstallSimulatedBoard() {
    pci::installKernelDevice(nullptr);
}

}  // namespace vrk::board

namespace vrk::pci {

std::shared_ptr<KernelDevice> kernelDeviceFromEnvironment() {
    board::BoardConfig config;
    const char* value = std::getenv("VRK_SIMULATED_BOARD");
    if (value != nullptr && (std::strcmp(value, "2") == 0 || std::strcmp(value, "3") == 0)) {
        config.generation = value[0] - '0';
    } else {
        config.cardCount = 0;
    }
    std::vector<std::shared_ptr<board::SimulatedBoard>> boards;
    return board::makeKernel(config, boards);
}

}  // namespace vrk::pci
