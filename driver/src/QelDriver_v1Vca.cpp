/*
 * Writes a VCA value to FPGA register 14 under the driver lock, refusing when the board is closed.
 */
#include <vrk_driver/QelDriver_v1.h>

namespace {

constexpr int kVcaRegister = 14;

}  // namespace

bool QelDriver_v1::loadVCA(int value) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::loadVCA")) {
        return false;
    }
    enableExternalBus();
    writeFpgaRegister(kVcaRegister, value);
    disableExternalBus();
    return true;
}
