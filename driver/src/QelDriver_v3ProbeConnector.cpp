/*
 * Drives the probe connectors through register 1 of bank 1, sub-register 0, by handing helper
 * routines a writer bound to that register and, for the code read, a reader as well. The print,
 * footswitch and acknowledge bits go to the FIFO helpers instead.
 */
#include <vrk_driver/QelDriver_v3.h>

#include "ProbeConnectorSignals.h"

using namespace vrk::driver;

namespace {

// The connectors' register is register 1 of bank 1, sub-register 0.
constexpr unsigned char kConnectorBank = 1;
constexpr unsigned char kConnectorSubRegister = 0;
constexpr int kConnectorRegister = 1;

constexpr int kAcknowledge = 0x10;
constexpr int kFootswitch = 0x08;
constexpr int kPrint = 0x04;

}  // namespace

// Takes no lock and does not enable the external bus itself.
void QelDriver_v3::selectProbeConnector(int line, int level) {
    writeBankReg(kConnectorBank, kConnectorSubRegister);
    strobeRelayCommand([this](int value) { writeFpgaRegister(kConnectorRegister, value); }, line,
                       level);
}

int QelDriver_v3::getProbeCode(int connector) const {
    const auto guard = lockDriver();
    enableExternalBus();
    writeBankReg(kConnectorBank, kConnectorSubRegister);
    const int codeWord =
        shiftOutCodeWord([this](int value) { writeFpgaRegister(kConnectorRegister, value); },
                         [this] { return readFpgaRegister(kConnectorRegister); });
    disableExternalBus();
    // The code word is shifted out under the lock and decoded for the connector after the bus is
    // disabled.
    return connectorCode(codeWord, connector);
}

void QelDriver_v3::sendPrintSignal() {
    sendFifoPrintSignal(kPrint);
}

void QelDriver_v3::enableFootswitch() {
    enableFifoFootswitch(kFootswitch);
}

void QelDriver_v3::acknowledgeInterrupt() {
    acknowledgeFifoInterrupt(kAcknowledge);
}

std::pair<int, int> QelDriver_v3::getGainMultiplier() const {
    return {500, 1200};
}

int QelDriver_v3::pollBncInputs() const {
    return QelDriver::pollBncInputs();
}
