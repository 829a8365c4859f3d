#include <vrk_driver/QelDriver_v3.h>
#include <vrk_utils/OsUtilities.h>

#include <algorithm>

#include "BoardAddresses.h"
#include "TableLimits.h"

using namespace vrk::driver;

namespace {

// The control register: bank 2, sub-register 1, register 2.
constexpr int kControlRegister = 2;
constexpr int kShootMaxWords = 0x40000;
constexpr int kFocusMaxWords = 0x40000;
constexpr int kFocusWindows[4] = {0, 0x40000, 0x80000, 0xC0000};
constexpr int kRaylineQuarterValues[4] = {0, 4, 128, 132};
constexpr int kRaylineQuarterMask = 132;
constexpr int kRaylineMaxWords = 4 * kRaylineChunkWords;
constexpr int kCwControl = 13;

}  // namespace

void QelDriver_v3::reset() {
    enableExternalBus();
    writeMainRegister(0, 1);
    OsUtilities::sleep(20);
    writeMainRegister(1, 1);
    OsUtilities::sleep(20);
    writeMainRegister(0, 0x20);
    OsUtilities::sleep(1);
    writeMainRegister(0x20, 0x20);
    writeBankReg(2, 1);
    writeFpgaRegister(kControlRegister, 64);
    disableExternalBus();
}

bool QelDriver_v3::run(int firstDmaDescriptor, bool homeMotor, bool alignPhase) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::run") || m_disabled) {
        return false;
    }
    // A second start would restart the channel mid-run, at wherever the new
    // descriptor points.
    if (m_running) {
        return refuse("QelDriver::run", "Already running");
    }
    enableExternalBus();
    writeBankReg(2, 1);
    writeFpgaRegister(kControlRegister, 0x44);
    writeFpgaRegister(kControlRegister, 0x40);
    disableExternalBus();

    writeMainRegister(0, 0x20);
    writeMainRegister(0x20, 0x20);

    enableExternalBus();
    resetCWParameter();
    writeBankReg(1, 0);
    writeFpgaRegister(9, 0);
    writeBankReg(2, 1);
    writeFpgaRegister(kControlRegister, 0x48);
    writeFpgaRegister(kControlRegister, 0x40);
    writeFpgaRegister(kControlRegister, 0x74);
    writeBankReg(2, 2);
    writeFpgaRegister(3, 0x18);
    writeBankReg(1, 0);
    writeFpgaRegister(4, 0x40);
    writeFpgaRegister(4, 0);
    writeFpgaRegister(5, 0);
    writeFpgaRegister(6, 0);
    writeFpgaRegister(7, 0);
    writeFpgaRegister(4, 0x20);
    writeFpgaRegister(4, 0);

    if (alignPhase && !performPhaseAlignment(m_phaseSetting)) {
        return abandonRun();
    }
    // A transmitter that never reports ready must not pass for a running
    // acquisition.
    if (m_cwRunning && !startCW()) {
        return abandonRun();
    }

    disableExternalBus();
    writeMainRegister(1, 1);
    writeMainRegister(0x20, 0x20);
    writeBankReg(0, 0);
    writeFpgaRegister(3, 0x80);
    for (int value : {1, 3, 1}) {
        writeFifoRegister(value, 3);
    }
    writeFpgaRegister(3, 8);
    for (int value : {0, 2, 0}) {
        writeFifoRegister(value, 3);
    }

    if (isMotorActive()) {
        enableExternalBus();
        writeBankReg(2, 4);
        writeFpgaRegister(5, 0x48);
        OsUtilities::sleep(1);
        writeFpgaRegister(5, 8);
        disableExternalBus();
        enableMotor(true);
        // A motor that is not at home sweeps from wherever it stands: no run.
        if (!moveMotorHome(m_homeBeforeRun)) {
            return abandonRun();
        }
        setMotorAutoMode();
        if (!homeMotor) {
            enableMotor(false);
        }
    }

    writeMainRegister(0, 0x10);
    writeMainRegister(1, 3);
    writeRegister(1, kSelectDataPath);
    if (!startDMA(firstDmaDescriptor)) {
        return abandonRun();
    }
    m_running = true;
    return true;
}

bool QelDriver_v3::stop() {
    const auto guard = lockDriver();
    // Nothing runs on a board that is not open (shutdown stops a run first).
    if (!m_open) {
        return true;
    }
    stopDMA();
    disableExternalBus();
    writeRegister(1, kSelectNone);
    writeMainRegister(2, 2);
    // The CW flag stays set, so that the next run starts the transmitter
    // again; a transmitter started by this run stops whatever became of the
    // flag meanwhile.
    if (m_cwRunning || m_cwTransmitterStarted) {
        stopCW();
    } else {
        resetCWParameter();
    }
    enableExternalBus();
    writeBankReg(2, 1);
    writeFpgaRegister(kControlRegister, 0x40);
    // A flag cleared during the run asks for no CW: the bits of the stop
    // end with it.
    if (!m_cwRunning) {
        resetCWParameter();
    }
    if (isMotorActive()) {
        writeBankReg(2, 4);
        writeFpgaRegister(5, 0x48);
        OsUtilities::sleep(1);
        writeFpgaRegister(5, 8);
        enableMotor(false);
    }
    disableExternalBus();
    m_running = false;
    return true;
}

bool QelDriver_v3::loadRaylineInfoTable(const int* table, int lineCount, int wordCount) {
    const auto guard = lockDriver();
    constexpr const char* kCall = "QelDriver::loadRaylineInfoTable";
    if (boardClosed(kCall)) {
        return false;
    }
    if (table == nullptr && wordCount > 0) {
        return refuse(kCall, "No table");
    }
    writeBankReg(0, 1);
    writeFpgaRegister(7, m_bncControl);
    writeBankReg(0, 0);
    writeFpgaRegister(2, lineCount);
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int chunk = std::min(wordCount - kRaylineChunkWords * quarter, kRaylineChunkWords);
        if (chunk < 1) {
            break;
        }
        writeMainRegister(kRaylineQuarterValues[quarter], kRaylineQuarterMask);
        writeRegister(1, kSelectRayline);
        writeDWordBlock(0, table != nullptr ? table + kRaylineChunkWords * quarter : nullptr,
                        chunk);
        writeRegister(1, kSelectNone);
    }
    return wordCount <= kRaylineMaxWords;
}

bool QelDriver_v3::loadFilter(int filterId, int count, int* coefficients) {
    const auto guard = lockDriver();
    constexpr const char* kCall = "QelDriver::loadFilter";
    if (boardClosed(kCall)) {
        return false;
    }
    int memory = filterId;
    int base = 0;
    if (filterId == 4) {
        memory = 2;
        base = 2048;
    } else if (filterId == 8) {
        memory = 64;
        base = 2048;
    }
    if (coefficients == nullptr && count > 0) {
        return refuse(kCall, "No coefficients");
    }
    // Coefficients past the memory's end would wrap round onto its first
    // words, another filter's among them.
    if (count > kFpgaMemoryWords - base) {
        return refuse(kCall, "Coefficients past the memory's end");
    }
    enableExternalBus();
    writeBankReg(2, 1);
    writeFpgaRegister(kControlRegister, 96);
    disableExternalBus();
    for (int i = 0; i < count; ++i) {
        writeFpgaMemory(memory, base + i, coefficients[i]);
    }
    return true;
}

bool QelDriver_v3::loadFocusTables(const int* table0, const int* table1, const int* table2,
                                   const int* table3, int words0, int words1, int words2,
                                   int words3) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::loadFocusTables")) {
        return false;
    }
    const int* tables[4] = {table0, table1, table2, table3};
    const int words[4] = {words0, words1, words2, words3};
    for (int i = 0; i < 4; ++i) {
        if (tables[i] == nullptr) {
            continue;
        }
        // A later table too long leaves the earlier ones written.
        if (!loadBlockTable("QelDriver::loadFocusTables", kSelectFocus, kFocusWindows[i], tables[i],
                            words[i], kFocusMaxWords, false)) {
            return false;
        }
    }
    return true;
}

bool QelDriver_v3::loadShootTable(const int* table, int wordCount) {
    const auto guard = lockDriver();
    return loadBlockTable("QelDriver::loadShootTable", kSelectShoot, 0, table, wordCount,
                          kShootMaxWords, false);
}

bool QelDriver_v3::startCW() {
    m_cwBits = 0;
    // A start that ends half-way leaves the transmitter to be stopped too.
    m_cwTransmitterStarted = true;
    enableExternalBus();
    writeBankReg(1, 0);
    writeFpgaRegister(11, 0);
    writeFpgaRegister(9, 1);
    for (int k = 0; k < 4; ++k) {
        accessSPI(static_cast<unsigned char>(k << 5 | 0x1A), 1, true);
    }
    enableExternalBus();
    writeBankReg(2, 5);
    writeFpgaRegister(kCwControl, 6);
    // Each step waits for its ready bit; a bit that never comes ends the
    // start at once, with the bus left enabled.
    const auto waitFor = [this](int bit, int polls, bool pause) {
        for (int i = 0; i < polls; ++i) {
            if (pause) {
                OsUtilities::sleep(1);
            }
            if ((readFpgaRegister(kCwControl) & bit) != 0) {
                return true;
            }
        }
        return false;
    };
    if (!waitFor(0x10, 10, true)) {
        return false;
    }
    writeFpgaRegister(kCwControl, 7);
    if (!waitFor(0x08, 10, true)) {
        return false;
    }
    writeFpgaRegister(kCwControl, 3);
    if (!waitFor(0x20, 1000, false)) {
        return false;
    }
    disableExternalBus();
    return true;
}

void QelDriver_v3::stopCW() {
    m_cwBits = 0x80;
    m_cwTransmitterStarted = false;
    enableExternalBus();
    writeBankReg(1, 0);
    writeFpgaRegister(9, 0);
    for (int k = 0; k < 4; ++k) {
        accessSPI(static_cast<unsigned char>(k << 5 | 0x1A), 0, true);
    }
    enableExternalBus();
    writeBankReg(2, 5);
    writeFpgaRegister(kCwControl, 4);
    disableExternalBus();
}
