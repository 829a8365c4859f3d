#include <vrk_driver/QelDriver_v3.h>
#include <vrk_utils/OsUtilities.h>

#include "ProbeConnectorSignals.h"

using namespace vrk::driver;

namespace {

// The connectors' register is register 1 of bank 1, sub-register 0.
constexpr unsigned char kConnectorBank = 1;
constexpr unsigned char kConnectorSubRegister = 0;
constexpr int kConnectorRegister = 1;
constexpr int kRelayStrobe = 0x80;

constexpr int kAcknowledge = 0x10;
constexpr int kFootswitch = 0x08;
constexpr int kPrint = 0x04;

}  // namespace

void QelDriver_v3::selectProbeConnector(int line, int level) {
    const int code = relayCommand(line, level);
    const int armed = code << 3;
    const int fired = (code | 8) << 3;
    const auto strobe = [this](int value) {
        writeFpgaRegister(kConnectorRegister, value);
        writeFpgaRegister(kConnectorRegister, value | kRelayStrobe);
        writeFpgaRegister(kConnectorRegister, value);
    };
    writeBankReg(kConnectorBank, kConnectorSubRegister);
    strobe(armed);
    strobe(fired);
    OsUtilities::sleep(kRelaySettleMs);
    strobe(armed);
}

int QelDriver_v3::getProbeCode(int connector) const {
    const auto guard = lockDriver();
    enableExternalBus();
    writeBankReg(kConnectorBank, kConnectorSubRegister);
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

void QelDriver_v3::sendPrintSignal() {
    const auto guard = lockDriver();
    if (m_pciVersion == 1) {
        QelDriver::sendPrintSignal();
        return;
    }
    writeFifoRegister(0, kPrint);
    writeFifoRegister(kPrint, kPrint);
}

void QelDriver_v3::enableFootswitch() {
    const auto guard = lockDriver();
    if (m_pciVersion > 1) {
        writeFifoRegister(kFootswitch, kFootswitch);
    }
}

void QelDriver_v3::acknowledgeInterrupt() {
    const auto guard = lockDriver();
    writeFifoRegister(kAcknowledge, kAcknowledge);
    writeFifoRegister(0, kAcknowledge);
}

std::pair<int, int> QelDriver_v3::getGainMultiplier() const {
    return {500, 1200};
}

int QelDriver_v3::pollBncInputs() const {
    return QelDriver::pollBncInputs();
}
