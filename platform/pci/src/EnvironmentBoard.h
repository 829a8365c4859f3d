#pragma once

#include <vrk_pci/KernelDevice.h>

#include <memory>

namespace vrk::pci {

// The kernel device a process sees when no test installed one: with
// VRK_SIMULATED_BOARD set to 2 or 3 a healthy simulated board of that
// generation, otherwise a kernel device without cards. Made by the board
// layer, which knows how to build a board.
std::shared_ptr<KernelDevice> kernelDeviceFromEnvironment();

}  // namespace vrk::pci
