/*
 * Loads the second generation's firmware. loadPci programs the PCI FPGA with a file picked by PCI
 * version and DDR support, tests its registers and enables the local interrupt. loadMainModule
 * programs the transmit master, transmit slave, receive and prepro FPGAs in that order. It then
 * resets the board and, on PCI version 3, aligns the DDR clock phase. Each failure is reported
 * through error, and continueOnError decides whether loading goes on past it.
 */
#include <vrk_driver/QelDriver_v2.h>
#include <vrk_pci/PlxLibrary.h>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

namespace {

constexpr uint32_t kLocalInterruptEnable = 0x800;

}  // namespace

bool QelDriver_v2::loadPci() {
    std::string path = m_firmwarePath;
    // PCI version 3 takes precedence over DDR support in the file choice. getFirmwareFiles picks
    // prepro in the same order.
    if (m_pciVersion == 3) {
        path += "pci-2-3.bit";
    } else if (supportsDdr()) {
        path += "pci-2-2.bit";
    } else {
        path += "pci-2-1.bit";
    }
    // The open check comes after the path is built but before anything is written.
    if (!m_open) {
        error("QelDriver::LoadPCI - Hardware not open");
        return false;
    }
    if (!loadFirmwareProgram(1, path)) {
        return false;
    }
    writeMainRegister(0, 0);
    const bool passed = testComponent(pciRegisters);
    // This runs only when the register test passed and the PCI version is above 1. kIntcsr gains
    // kLocalInterruptEnable by read-modify-write, which keeps its other bits. FIFO register bit
    // 0x800 is then set.
    if (passed && m_pciVersion > 1) {
        pci::CardHandle* card = openBoard();
        pci::writeLocalRegister(card, kIntcsr,
                                pci::readLocalRegister(card, kIntcsr) | kLocalInterruptEnable);
        writeFifoRegister(0x800, 0x800);
    }
    return passed;
}

void QelDriver_v2::getFirmwareFiles(bool txVariant, bool rxVariant, std::string& txMaster,
                                    std::string& txSlave, std::string& rx,
                                    std::string& prepro) const {
    // txVariant picks the -2-2 transmit files, otherwise -2-3. rxVariant picks dl-2-3 over dl-2-1.
    // The names are relative: the caller prefixes m_firmwarePath.
    txMaster = txVariant ? "txmaster-2-2.bit" : "txmaster-2-3.bit";
    txSlave = txVariant ? "txslave-2-2.bit" : "txslave-2-3.bit";
    rx = rxVariant ? "dl-2-3.bit" : "dl-2-1.bit";
    if (m_pciVersion == 3) {
        prepro = "prepro-2-3.bit";
    } else if (supportsDdr()) {
        prepro = "prepro-2-2.bit";
    } else {
        prepro = "prepro-2-1.bit";
    }
}

bool QelDriver_v2::loadMainModule(bool txVariant, bool continueOnError, bool rxVariant) {
    // Every failure is recorded; without continueOnError the first one ends
    // the load.
    const auto failed = [this, continueOnError](const char* message) {
        error(message);
        // A load that ends here leaves the external bus off, as a finished
        // one does.
        if (!continueOnError) {
            disableExternalBus();
        }
        // True means the caller should return false. With continueOnError set it returns false,
        // and loading goes on to the next step.
        return !continueOnError;
    };
    if (!m_open && failed("QelDriver::LoadPCI - Hardware not open")) {
        return false;
    }
    // Power is off while the firmware loads, and is set off again after the reset.
    setPower(0, 0, false, false);
    writeMainRegister(1, 1);
    enableExternalBus();

    std::string txMaster;
    std::string txSlave;
    std::string rx;
    std::string prepro;
    getFirmwareFiles(txVariant, rxVariant, txMaster, txSlave, rx, prepro);
    // Program bits 4, 8, 16 and 32 pick the FPGA being programmed, as bit 1 does for the PCI one.
    if (!loadFirmwareProgram(4, m_firmwarePath + txMaster) &&
        failed("Tx Master firmware load failed")) {
        return false;
    }
    if (!loadFirmwareProgram(8, m_firmwarePath + txSlave) &&
        failed("Tx Slave firmware load failed")) {
        return false;
    }
    // The firmware id is the low four bits of register 7, read once both transmit FPGAs are
    // loaded. run checks it before writing the watchdog control.
    m_txMasterFirmwareId = readFpgaRegister(7) & 0x0F;
    if (!loadFirmwareProgram(16, m_firmwarePath + rx) && failed("Rx firmware load failed")) {
        return false;
    }
    if (!loadFirmwareProgram(32, m_firmwarePath + prepro) &&
        failed("Prepro firmware load failed")) {
        return false;
    }

    disableExternalBus();
    reset();
    enableMotor(false);
    writeMainRegister(0, 0);
    setPower(0, 0, false, false);

    return finishDdrClockPhase(continueOnError);
}

// Other PCI versions need no alignment and pass. Main bit 0x20 is dropped and raised after
// alignment whether it passed or not. A failure returns continueOnError, so the load still counts
// as passed when errors are to be skipped.
bool QelDriver_v2::finishDdrClockPhase(bool continueOnError) {
    if (m_pciVersion != 3) {
        return true;
    }
    const bool aligned = performDdrClockPhaseAlign(0);
    writeMainRegister(0, 0x20);
    writeMainRegister(0x20, 0x20);
    if (!aligned) {
        error("DDR Phase alignment failed");
        return continueOnError;
    }
    return true;
}
