/*
 * Drives the probe connectors and a few control signals. Relay commands and code word shifts go to
 * FPGA register 4 through shared helpers that are given write and read callbacks. Print,
 * footswitch and acknowledge each pass their own bit to the FIFO register helpers.
 */
#include <vrk_driver/QelDriver_v1.h>

#include "ProbeConnectorSignals.h"

using namespace vrk::driver;

namespace {

// The connectors' register: code word shift register and relay commands.
constexpr int kConnectorRegister = 4;

constexpr int kAcknowledge = 0x1000;
constexpr int kFootswitch = 0x800;
constexpr int kPrint = 0x400;

}  // namespace

void QelDriver_v1::selectProbeConnector(int line, int level) {
    strobeRelayCommand([this](int value) { writeFpgaRegister(kConnectorRegister, value); }, line,
                       level);
}

int QelDriver_v1::getProbeCode(int connector) const {
    // The driver lock is held for the whole shift. The external bus is on only while the code word
    // is shifted out. The code for the requested connector is then picked out of the whole word.
    const auto guard = lockDriver();
    enableExternalBus();
    const int codeWord =
        shiftOutCodeWord([this](int value) { writeFpgaRegister(kConnectorRegister, value); },
                         [this] { return readFpgaRegister(kConnectorRegister); });
    disableExternalBus();
    return connectorCode(codeWord, connector);
}

void QelDriver_v1::sendPrintSignal() {
    sendFifoPrintSignal(kPrint);
}

void QelDriver_v1::enableFootswitch() {
    enableFifoFootswitch(kFootswitch);
}

void QelDriver_v1::acknowledgeInterrupt() {
    acknowledgeFifoInterrupt(kAcknowledge);
}

std::pair<int, int> QelDriver_v1::getGainMultiplier() const {
    // The same pair comes back on every call, whatever the configuration.
    return {900, 1500};
}
