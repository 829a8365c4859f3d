#include <vrk_driver/QelDriver.h>
#include <vrk_pci/PlxLibrary.h>
#include <vrk_utils/OsUtilities.h>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"
#include "TableLimits.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

namespace {

constexpr uint32_t kDmaModeChained = 0x5B03;
constexpr uint32_t kDmaEnable = 0x01;
constexpr uint32_t kDmaStart = 0x02;
constexpr uint32_t kDmaAbort = 0x04;
constexpr uint32_t kDmaDone = 0x10;
constexpr int kDmaAbortHold = 0x40;
// How often stopDMA looks for the channel's done bit after an abort, one
// millisecond apart.
constexpr int kDmaDonePolls = 100;

constexpr int kWatchdogData = 0x40004;
constexpr int kWatchdogControl = 0x40005;

}  // namespace

bool QelDriver::loadBlockTable(const char* call, int select, int window, const int* table,
                               int wordCount, int maxWords, bool overLimitSaid) {
    if (boardClosed(call)) {
        return false;
    }
    if (table == nullptr && wordCount > 0) {
        return refuse(call, "No table");
    }
    // A table over its limit is refused before anything on the board changes.
    if (maxWords > 0 && wordCount > maxWords) {
        return overLimitSaid ? refuse(call, "Table longer than its memory") : false;
    }
    enableExternalBus();
    writeRegister(1, select);
    writeDWordBlock(window, table, wordCount);
    writeRegister(1, kSelectNone);
    disableExternalBus();
    return true;
}

bool QelDriver::loadGainTable(const int* table, int wordCount) {
    const auto guard = lockDriver();
    return loadBlockTable("QelDriver::loadGainTable", kSelectCoefficients, kGainWindow, table,
                          wordCount, kGainMaxWords, true);
}

bool QelDriver::loadFilterCompoundTable(const int* table, int wordCount) {
    const auto guard = lockDriver();
    return loadBlockTable("QelDriver::loadFilterCompoundTable", kSelectCoefficients,
                          kCompoundWindow, table, wordCount, compoundMaxWords(getUSModuleVersion()),
                          true);
}

bool QelDriver::loadEnvelopeTable(const char* bytes, int count) {
    const auto guard = lockDriver();
    constexpr const char* kCall = "QelDriver::loadEnvelopeTable";
    if (boardClosed(kCall)) {
        return false;
    }
    if (bytes == nullptr && count > 0) {
        return refuse(kCall, "No table");
    }
    // Entries past the memory's end would wrap round onto its first ones.
    if (count > kEnvelopeEntries) {
        return refuse(kCall, "Table longer than its memory");
    }
    for (int i = 0; i < count; ++i) {
        writeFpgaMemory(16, i, static_cast<signed char>(bytes[i]));
    }
    return true;
}

bool QelDriver::setWatchdog(int value) {
    const auto guard = lockDriver();
    if (m_txMasterFirmwareId != 3 || boardClosed("QelDriver::setWatchdog")) {
        return false;
    }
    m_watchdog = value;
    if (value == 0) {
        return true;
    }
    enableExternalBus();
    writeFpgaRegister(kWatchdogControl, 0);
    for (int shift = 24; shift >= 0; shift -= 8) {
        writeFpgaRegister(kWatchdogData, (value >> shift) & 0xFF);
    }
    OsUtilities::sleep(1);
    writeFpgaRegister(kWatchdogControl, 1);
    OsUtilities::sleep(1);
    writeFpgaRegister(kWatchdogControl, 0);
    uint32_t readBack = static_cast<uint32_t>(readFpgaRegister(kWatchdogData));
    for (int byte = 1; byte < 4; ++byte) {
        writeFpgaRegister(kWatchdogControl, 2 * byte);
        readBack |= static_cast<uint32_t>(readFpgaRegister(kWatchdogData)) << (8 * byte);
    }
    disableExternalBus();
    // The watchdog has run down a little since it was set; in 64 bits so that
    // no value makes the difference overflow.
    const int64_t elapsed = int64_t{value} - static_cast<int32_t>(readBack);
    return elapsed > 0 && elapsed < 100;
}

void QelDriver::SetCWRunning(bool running) {
    const auto guard = lockDriver();
    m_cwRunning = running;
    if (!running) {
        resetCWParameter();
    }
}

uint64_t QelDriver::markTableLoad() {
    const auto guard = lockDriver();
    return ++m_tableLoads;
}

uint64_t QelDriver::lastTableLoad() const {
    const auto guard = lockDriver();
    return m_tableLoads;
}

bool QelDriver::startDMA(int firstDescriptor) {
    pci::CardHandle* card = openBoard();
    if (card == nullptr) {
        return true;
    }
    pci::writeLocalRegister(card, kDmaMode0, kDmaModeChained);
    pci::writeLocalRegister(card, kDmaDpr0, static_cast<uint32_t>(firstDescriptor));
    pci::writeLocalRegister(card, kDmaCsr0, kDmaEnable);
    pci::writeLocalRegister(card, kDmaCsr0, kDmaEnable | kDmaStart);
    // A channel that could not load its first descriptor reports done at
    // once: no frame will ever come.
    if ((pci::readLocalRegister(card, kDmaCsr0) & kDmaDone) != 0) {
        error("QelDriver::startDMA - DMA channel did not start");
        return false;
    }
    return true;
}

bool QelDriver::stopDMA() {
    pci::CardHandle* card = openBoard();
    if (card == nullptr) {
        return refuse("QelDriver::stopDMA", "Board not open");
    }
    if ((pci::readLocalRegister(card, kDmaCsr0) & kDmaDone) != 0) {
        return true;
    }
    writeMainRegister(kDmaAbortHold, kDmaAbortHold);
    pci::writeLocalRegister(card, kDmaCsr0, 0);
    pci::writeLocalRegister(card, kDmaCsr0, kDmaAbort);
    // The caller may free the memory the channel wrote into as soon as this
    // returns: wait (bounded) until the channel says it is done.
    for (int poll = 0; poll < kDmaDonePolls; ++poll) {
        if ((pci::readLocalRegister(card, kDmaCsr0) & kDmaDone) != 0) {
            break;
        }
        OsUtilities::sleep(1);
    }
    resetPciInterface();
    writeMainRegister(0, kDmaAbortHold);
    return true;
}

bool QelDriver::abandonRun() {
    const bool cwRequested = m_cwRunning;
    stop();
    m_cwRunning = cwRequested;
    return false;
}

void QelDriver::resetCWParameter() {
    m_cwBits = 0;
}
