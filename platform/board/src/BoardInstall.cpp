#include <vrk_board/BoardInstall.h>

#include <cstring>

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

std::shared_ptr<pci::KernelDevice> environmentDevice(const char* value) {
    BoardConfig config;
    if (value != nullptr && (std::strcmp(value, "2") == 0 || std::strcmp(value, "3") == 0)) {
        config.generation = value[0] - '0';
    } else {
        config.cardCount = 0;
    }
    std::vector<std::shared_ptr<SimulatedBoard>> boards;
    return makeKernel(config, boards);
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

namespace {

// The board offers itself to the PCI layer as the library loads, so that a
// program run with VRK_SIMULATED_BOARD set finds it without code of its own.
const struct EnvironmentRegistration {
    EnvironmentRegistration() { pci::registerEnvironmentDeviceMaker(&environmentDevice); }
} g_environmentRegistration;

}  // namespace

}  // namespace vrk::board
