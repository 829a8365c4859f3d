#include <vrk_driver/QelDriver_v1.h>
#include <vrk_utils/OsUtilities.h>

#include "ProbeConnectorSignals.h"

using namespace vrk::driver;

namespace {

// The connectors' register: code word shift register and relay commands.
constexpr int kConnectorRegister = 4;
constexpr int kRelayStrobe = 0x80;

constexpr int kAcknowledge = 0x1000;
constexpr int kFootswitch = 0x800;
constexpr int kPrint = 0x400;

}  // namespace

// A relay command is strobed in armed (A), fired (B, bit 6 set), and after
// the relay settled disarmed again.
void QelDriver_v1::selectProbeConnector(int line, int level) {
    const int code = relayCommand(line, level);
    const int armed = code << 3;
    const int fired = (code | 8) << 3;
    const auto strobe = [this](int value) {
        writeFpgaRegister(kConnectorRegister, value);
        writeFpgaRegister(kConnectorRegister, value | kRelayStrobe);
        writeFpgaRegister(kConnectorRegister, value);
    };
    strobe(armed);
    strobe(fired);
    OsUtilities::sleep(kRelaySettleMs);
    strobe(armed);
}

int QelDriver_v1::getProbeCode(int connector) const {
    const auto guard = lockDriver();
    enableExternalBus();
    // Load the code word, then shift it out one bit per clock.
    for (const int value : {2, 6, 2, 1}) {
        writeFpgaRegister(kConnectorRegister, value);
    }
    int codeWord = 0;
    for (int bit = 0; bit < 15; ++bit) {
        writeFpgaRegister(kConnectorRegister, 5);
        writeFpgaRegister(kConnectorRegister, 1);
        codeWord = codeWord << 1 | (readFpgaRegister(kConnectorRegister) & 1);
    }
    disableExternalBus();
    return connectorCode(codeWord, connector);
}

void QelDriver_v1::sendPrintSignal() {
    const auto guard = lockDriver();
    if (m_pciVersion == 1) {
        QelDriver::sendPrintSignal();
        return;
    }
    writeFifoRegister(0, kPrint);
    writeFifoRegister(kPrint, kPrint);
}

void QelDriver_v1::enableFootswitch() {
    const auto guard = lockDriver();
    if (m_pciVersion > 1) {
        writeFifoRegister(kFootswitch, kFootswitch);
    }
}

void QelDriver_v1::acknowledgeInterrupt() {
    const auto guard = lockDriver();
    writeFifoRegister(kAcknowledge, kAcknowledge);
    writeFifoRegister(0, kAcknowledge);
}

std::pair<int, int> QelDriver_v1::getGainMultiplier() const {
    return {900, 1500};
}
