/*
 * Keeps probe, TGC, BNC and print settings for the driver and drives the probe connector relays.
 * selectProbeConnector checks the assigned probe's motor steps, turns motor control on only for
 * connector 0 with nonzero steps, and hands off to writeProbeRegister. That method sets three
 * relay lines and caches each line's level in m_connectorLine, so unchanged relays are left alone.
 * getActiveProbeConnector answers from that cache rather than from the board.
 */
#include <vrk_driver/MotorSweepLimit.h>
#include <vrk_driver/QelDriver.h>
#include <vrk_pci/PlxLibrary.h>
#include <vrk_utils/OsUtilities.h>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

namespace {

constexpr uint32_t kLocalInterruptEnable = 0x800;
constexpr uint32_t kLocalInterruptActive = 0x8000;
constexpr int kPrintSignal = 0x80;

}  // namespace

int QelDriver::getTGCSensitivity() {
    const auto guard = lockDriver();
    return m_tgcSensitivity;
}

void QelDriver::setTGCSensitivity(int sensitivity) {
    const auto guard = lockDriver();
    m_tgcSensitivity = sensitivity;
}

void QelDriver::assignProbe(const QelProbe& probe) {
    const auto guard = lockDriver();
    m_probe = probe;
}

bool QelDriver::selectProbeConnector(int connector) {
    const auto guard = lockDriver();
    if (!m_open) {
        return false;
    }
    // Only connector 0 drives a probe motor; a probe whose steps no motor
    // memory holds is not switched in to be homed by them.
    if (connector == 0 && !vrk::driver::motorStepsUsable(m_probe.motorSteps)) {
        error(("QelDriver::selectProbeConnector - Motor steps outside 0 to " +
               std::to_string(vrk::driver::kMaxMotorSweepSteps))
                  .c_str());
        return false;
    }
    setMotorControlActive(connector == 0 && m_probe.motorSteps != 0);
    writeProbeRegister(connector);
    return true;
}

void QelDriver::writeProbeRegister(int connector) {
    if (!m_open) {
        return;
    }
    enableExternalBus();
    for (int line = 1; line <= 3; ++line) {
        const int level = connector == line - 1 ? 1 : 0;
        // A relay is driven only when its level changes: each switch costs
        // half a second of settling.
        if (m_connectorLine[line - 1] == -1 || m_connectorLine[line - 1] != level) {
            m_connectorLine[line - 1] = level;
            selectProbeConnector(line, level);
        }
    }
    disableExternalBus();
}

// Returns the highest line cached at 1, or -1 when none is.
int QelDriver::getActiveProbeConnector() {
    const auto guard = lockDriver();
    int active = -1;
    for (int line = 0; line < 3; ++line) {
        if (m_connectorLine[line] == 1) {
            active = line;
        }
    }
    return active;
}

void QelDriver::enableInterrupt() {
    const auto guard = lockDriver();
    pci::CardHandle* card = openBoard();
    // Boards with PCI interface version 1 are left unchanged.
    if (card == nullptr || m_pciVersion <= 1) {
        return;
    }
    pci::writeLocalRegister(card, kIntcsr,
                            pci::readLocalRegister(card, kIntcsr) | kLocalInterruptEnable);
}

int QelDriver::pollBncInputs() const {
    const auto guard = lockDriver();
    pci::CardHandle* card = openBoard();
    if (card == nullptr) {
        return 0;
    }
    // A closed board also returns 0, the same as no active interrupt.
    return (pci::readLocalRegister(card, kIntcsr) & kLocalInterruptActive) != 0 ? 1 : 0;
}

void QelDriver::setBncControlMode(int a, int b, int c) {
    const auto guard = lockDriver();
    // Only stored, not written to the board here; a = 1, b = 1, c = 1 gives 0x10 | 0x04 | 0x01 =
    // 0x15.
    m_bncControl = (c & 3) << 4 | (b & 15) << 2 | (a & 63);
}

// The print output of the first PCI interface version is bit 7 of the main
// register, held low for a quarter of a second.
void QelDriver::sendPrintSignal() {
    writeMainRegister(0, kPrintSignal);
    OsUtilities::sleep(250);
    writeMainRegister(kPrintSignal, kPrintSignal);
}

// Version 1 uses the main register's 250 ms pulse; later versions pulse the FIFO bit low and then
// high with no delay.
void QelDriver::sendFifoPrintSignal(int printBit) {
    const auto guard = lockDriver();
    if (m_pciVersion == 1) {
        QelDriver::sendPrintSignal();
        return;
    }
    writeFifoRegister(0, printBit);
    writeFifoRegister(printBit, printBit);
}

void QelDriver::enableFifoFootswitch(int footswitchBit) {
    const auto guard = lockDriver();
    if (m_pciVersion > 1) {
        writeFifoRegister(footswitchBit, footswitchBit);
    }
}

void QelDriver::acknowledgeFifoInterrupt(int acknowledgeBit) {
    const auto guard = lockDriver();
    // Acknowledging raises the bit and then lowers it, the reverse order of the print pulse.
    writeFifoRegister(acknowledgeBit, acknowledgeBit);
    writeFifoRegister(0, acknowledgeBit);
}
