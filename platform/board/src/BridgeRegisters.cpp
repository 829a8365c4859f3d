#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/BridgeRegisters.h>

namespace vrk::board {
namespace {

constexpr uint32_t kSoftwareReset = 0x40000000;
constexpr uint32_t kReloadConfiguration = 0x20000000;

}  // namespace

void BridgeRegisters::localConfigWritten(BoardState&, uint32_t offset, uint32_t value,
                                         uint32_t previous) {
    if (offset != kCntrl) {
        return;
    }
    if (rose(value, previous, kSoftwareReset)) {
        ++m_softwareResets;
    }
    if (rose(value, previous, kReloadConfiguration)) {
        ++m_configurationReloads;
    }
}

}  // namespace vrk::board
