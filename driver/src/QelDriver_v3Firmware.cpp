/*
 * Loads the third generation's firmware. loadPci programs the PCI FPGA by PCI version, tests its
 * registers and enables the local interrupt. loadMainModule locks the DCM and tries the transmit
 * master of each firmware set in order until one passes its test. It then loads the rest of that
 * set, checks the receive FPGAs, aligns the phases and resets the board. Every firmware load first
 * raises all program bits in m_controlWord.
 */
#include <vrk_driver/QelDriver_v3.h>
#include <vrk_pci/PlxLibrary.h>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

namespace {

constexpr uint32_t kLocalInterruptEnable = 0x800;
constexpr int kDcmPolls = 1000;

// File names are relative to m_firmwarePath. rxB is loaded when rxVariant is set, rxA otherwise.
struct FirmwareSet {
    const char* txMaster;
    const char* txSlave;
    const char* rxA;
    const char* rxB;
    const char* prepro;
};

// The main module's candidate sets; the first whose transmit master passes
// its test is loaded.
constexpr FirmwareSet kFirmwareSets[] = {
    {"txmaster-3-1.bit", "txslave-3-1.bit", "dl-3-1.bit", "dl-3-2.bit", "prepro-3-1.bit"},
    {"txmaster-3-2.bit", "txslave-3-1.bit", "dl-3-4.bit", "dl-3-2.bit", "prepro-3-2.bit"},
    {"txmaster-3-3.bit", "txslave-3-2.bit", "dl-3-5.bit", "dl-3-6.bit", "prepro-3-3.bit"},
};

}  // namespace

bool QelDriver_v3::loadFirmwareProgram(int programBit, const std::string& path) {
    // All program bits high; the selected one is pulsed low.
    m_controlWord = 255;
    return QelDriver_v1::loadFirmwareProgram(programBit, path);
}

bool QelDriver_v3::loadPci() {
    if (!m_open) {
        error("QelDriver::LoadPCI - Hardware not open");
        return false;
    }
    std::string path = m_firmwarePath;
    // PCI versions other than 2 and 3 add no file name, so only m_firmwarePath is passed on.
    if (m_pciVersion == 2) {
        path += "pci-3-1.bit";
    } else if (m_pciVersion == 3) {
        path += "pci-3-2.bit";
    }
    if (!loadFirmwareProgram(1, path)) {
        return false;
    }
    enableExternalBus();
    // writeBankReg(0, 0) is written with the bus enabled before the register test, and again
    // before the FIFO bit is set.
    writeBankReg(0, 0);
    disableExternalBus();
    writeMainRegister(0, 0);
    const bool passed = testComponent(pciRegisters);
    if (passed && m_pciVersion > 1) {
        pci::CardHandle* card = openBoard();
        pci::writeLocalRegister(card, kIntcsr,
                                pci::readLocalRegister(card, kIntcsr) | kLocalInterruptEnable);
        enableExternalBus();
        writeBankReg(0, 0);
        disableExternalBus();
        writeFifoRegister(0x800, 0x800);
    }
    return passed;
}

// The first flag is not used: the set is chosen by testing each transmit master.
bool QelDriver_v3::loadMainModule(bool, bool continueOnError, bool rxVariant) {
    const auto failed = [this, continueOnError](const char* message) {
        error(message);
        // A load that ends here leaves the external bus off, as a finished
        // one does.
        if (!continueOnError) {
            disableExternalBus();
        }
        return !continueOnError;
    };
    if (!m_open && failed("QelDriver::LoadPCI - Hardware not open")) {
        return false;
    }
    setPower(0, 0, false, false);
    resetCWParameter();
    writeMainRegister(1, 1);

    writeBankReg(0, 2);
    // Register 2 is pulsed with bit 1 between the writeBankReg calls.
    writeFpgaRegister(2, 0);
    writeFpgaRegister(2, 1);
    writeFpgaRegister(2, 0);
    writeBankReg(0, 1);
    bool locked = false;
    // The DCM counts as locked once bit 0x10 of register 11 reads set. It is polled up to
    // kDcmPolls times with no delay between polls.
    for (int poll = 0; poll < kDcmPolls && !locked; ++poll) {
        locked = (readFpgaRegister(11) & 0x10) != 0;
    }
    if (!locked && failed("Could not lock DCM")) {
        return false;
    }
    enableExternalBus();

    // With continueOnError and no passing transmit master, the rest of the
    // first set is loaded.
    const FirmwareSet* chosen = nullptr;
    for (const FirmwareSet& set : kFirmwareSets) {
        // testComponent(transmitMaster) disables the external bus before it returns, so the bus is
        // enabled again after each try.
        const bool passed =
            loadFirmwareProgram(4, m_firmwarePath + set.txMaster) && testComponent(transmitMaster);
        enableExternalBus();
        if (passed) {
            chosen = &set;
            break;
        }
    }
    if (chosen == nullptr) {
        if (failed("Tx Master firmware load failed")) {
            return false;
        }
        // With no passing transmit master and continueOnError set, the first set's other files are
        // loaded.
        chosen = &kFirmwareSets[0];
    }
    if (!loadFirmwareProgram(8, m_firmwarePath + chosen->txSlave) &&
        failed("Tx Slave firmware load failed")) {
        return false;
    }
    if (!loadFirmwareProgram(16, m_firmwarePath + (rxVariant ? chosen->rxB : chosen->rxA)) &&
        failed("Rx firmware load failed")) {
        return false;
    }
    if (!loadFirmwareProgram(32, m_firmwarePath + chosen->prepro) &&
        failed("Prepro firmware load failed")) {
        return false;
    }

    writeBankReg(1, 0);
    // The firmware id is the low four bits of register 4, read after writeBankReg(1, 0).
    m_txMasterFirmwareId = readFpgaRegister(4) & 0x0F;
    disableExternalBus();

    if (m_pciVersion == 3) {
        // On success, register 2 is cleared and, with the bus enabled, writeBankReg(2, 6) is
        // followed by 2 in register 6.
        if (performDdrClockPhaseAlign(1)) {
            writeBankReg(0, 2);
            writeFpgaRegister(2, 0);
            enableExternalBus();
            writeBankReg(2, 6);
            writeFpgaRegister(6, 2);
            disableExternalBus();
        } else if (failed("DDR Phase alignment failed")) {
            return false;
        }
    }

    enableExternalBus();
    writeBankReg(2, 3);
    // Receive counts as loaded only when bits 0xF0 of register 13 are all set.
    if ((readFpgaRegister(13) & 0xF0) != 0xF0 && failed("Receive not loaded")) {
        return false;
    }
    // The phase setting is read here, before the reset, and is the starting point passed to
    // performPhaseAlignment after it.
    m_phaseSetting = readFpgaRegister(4);
    disableExternalBus();
    reset();
    enableMotor(false);
    writeMainRegister(0, 0);
    setPower(0, 0, false, false);

    if (!performPhaseAlignment(m_phaseSetting)) {
        // The alignment gives up with the external bus enabled.
        disableExternalBus();
        if (failed("Phase alignment failed")) {
            return false;
        }
    }
    // The DDR clock phase step ends the load and its result is returned.
    return finishDdrClockPhase(continueOnError);
}
