/*
 * Brings the board through reset, starting and stopping a run, and loading its tables: rayline
 * info, filter coefficients, focus and shoot tables. run and stop hold the driver lock and keep
 * m_running in step, so a second start is refused. The table loaders first check that the board is
 * open. They then write through select windows or FPGA memory. startCW and stopCW only set the
 * bits that every control register write carries.
 */
#include <vrk_driver/QelDriver_v1.h>
#include <vrk_utils/OsUtilities.h>

#include <algorithm>

#include "BoardAddresses.h"
#include "TableLimits.h"

using namespace vrk::driver;

namespace {

constexpr int kControlRegister = 11;
constexpr int kRaylineCountRegister = 1;
constexpr int kMotorControl = 0x4000A;
constexpr int kWatchdogControl = 0x40005;
constexpr int kShootMaxWords = 0x20000;
constexpr int kFocusMaxWords = 0x20000;
constexpr int kFocusWindows[2] = {0, 0x20000};
constexpr int kRaylineUpperHalf = 0x04;
constexpr int kRaylineMaxWords = 2 * kRaylineChunkWords;

}  // namespace

void QelDriver_v1::reset() {
    enableExternalBus();
    // Main bits 0 and 0x20 are each pulsed low then high, with sleeps between edges. Both are left
    // set.
    writeMainRegister(0, 1);
    OsUtilities::sleep(20);
    writeMainRegister(1, 1);
    OsUtilities::sleep(20);
    writeMainRegister(0, 0x20);
    OsUtilities::sleep(1);
    writeMainRegister(0x20, 0x20);
    writeFpgaRegister(kControlRegister, 0);
    writeFpgaRegister(5, 2);
    writeFpgaRegister(5, 6);
    disableExternalBus();
}

bool QelDriver_v1::run(int firstDmaDescriptor, bool homeMotor, bool) {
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
    // The control register is pulsed with 4 here and with 8 below, each followed by 0.
    writeFpgaRegister(kControlRegister, 4);
    writeFpgaRegister(kControlRegister, 0);
    disableExternalBus();

    // Main bit 0x20 is dropped and raised again before the run, as in reset.
    writeMainRegister(0, 0x20);
    writeMainRegister(0x20, 0x20);

    enableExternalBus();
    startCW();
    writeFpgaRegister(kControlRegister, 8);
    writeFpgaRegister(kControlRegister, 0);
    // m_runControl is combined with 0x21. writeFpgaRegister also adds m_cwBits, which startCW has
    // just cleared.
    writeFpgaRegister(kControlRegister, m_runControl | 0x21);
    writeFpgaRegister(13, 0x18);
    writeFpgaRegister(6, 0x40);
    writeFpgaRegister(6, 0);
    disableExternalBus();

    // Five writes to the FIFO register's low ten bits, in this order. Bits above 0x3FF, such as
    // 0x800 set by loadPci, keep their values.
    for (int value : {0x120, 0x320, 0x010, 0x210, 0x010}) {
        writeFifoRegister(value, 0x3FF);
    }

    // The motor is homed only when it is active and the caller asks for it.
    if (isMotorActive() && homeMotor) {
        enableExternalBus();
        writeFpgaRegister(kMotorControl, 0x40);
        OsUtilities::sleep(1);
        writeFpgaRegister(kMotorControl, 0);
        disableExternalBus();
        enableMotor(true);
        // A motor that is not at home sweeps from wherever it stands: no run.
        if (!moveMotorHome(m_homeBeforeRun)) {
            return abandonRun();
        }
        setMotorAutoMode();
    }

    // The watchdog control is written only for transmit master firmware id 3. It is cleared, then
    // set to 1 when m_watchdog is nonzero.
    if (m_txMasterFirmwareId == 3) {
        enableExternalBus();
        writeFpgaRegister(kWatchdogControl, 0);
        if (m_watchdog != 0) {
            writeFpgaRegister(kWatchdogControl, 1);
        }
        disableExternalBus();
    }

    // Sets main bit 0 and clears bit 1, which stop sets. The data path window is then opened
    // before DMA starts.
    writeMainRegister(1, 3);
    writeRegister(1, kSelectDataPath);
    if (!startDMA(firstDmaDescriptor)) {
        return abandonRun();
    }
    // m_running is set only after DMA has started.
    m_running = true;
    return true;
}

bool QelDriver_v1::stop() {
    const auto guard = lockDriver();
    // Nothing runs on a board that is not open (shutdown stops a run first).
    if (!m_open) {
        // A closed board reports success without touching the hardware.
        return true;
    }
    stopDMA();
    disableExternalBus();
    writeRegister(1, kSelectNone);
    writeMainRegister(2, 2);
    // A running CW is stopped and its flag cleared; otherwise only the CW parameter is reset.
    if (m_cwRunning) {
        stopCW();
        m_cwRunning = false;
    } else {
        resetCWParameter();
    }
    enableExternalBus();
    writeFpgaRegister(kControlRegister, 0);
    if (isMotorActive()) {
        writeFpgaRegister(kMotorControl, 0x40);
        OsUtilities::sleep(1);
        writeFpgaRegister(kMotorControl, 0);
        enableMotor(false);
    }
    disableExternalBus();
    m_running = false;
    return true;
}

bool QelDriver_v1::loadRaylineInfoTable(const int* table, int lineCount, int wordCount) {
    const auto guard = lockDriver();
    constexpr const char* kCall = "QelDriver::loadRaylineInfoTable";
    if (boardClosed(kCall)) {
        return false;
    }
    // A null table is accepted only when no words are to be written.
    if (table == nullptr && wordCount > 0) {
        return refuse(kCall, "No table");
    }
    // Register 1 is written with the line count, then with m_bncControl.
    writeFpgaRegister(kRaylineCountRegister, lineCount);
    writeFpgaRegister(kRaylineCountRegister, m_bncControl);

    // Rayline memory is loaded in two halves through one window, chosen by main bit 0x04. The
    // first kRaylineChunkWords words go in with the bit clear, the rest with it set. With a chunk
    // of N words and wordCount N + 5, N words go to the lower half and 5 to the upper.
    writeMainRegister(0, kRaylineUpperHalf);
    writeRegister(1, kSelectRayline);
    writeDWordBlock(0, table, std::min(wordCount, kRaylineChunkWords));
    writeRegister(1, kSelectNone);
    // A table longer than both halves returns false after its lower half has been written.
    if (wordCount > kRaylineMaxWords) {
        return false;
    }
    if (wordCount <= kRaylineChunkWords) {
        return true;
    }
    writeMainRegister(kRaylineUpperHalf, kRaylineUpperHalf);
    writeRegister(1, kSelectRayline);
    writeDWordBlock(0, table + kRaylineChunkWords, wordCount - kRaylineChunkWords);
    writeRegister(1, kSelectNone);
    return true;
}

bool QelDriver_v1::loadFilter(int filterId, int count, int* coefficients) {
    const auto guard = lockDriver();
    constexpr const char* kCall = "QelDriver::loadFilter";
    if (boardClosed(kCall)) {
        return false;
    }
    // Ids 4 and 8 go to memories 2 and 64 from word 2048. Any other id is used as the memory
    // number from word 0.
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
    writeFpgaRegister(kControlRegister, 32);
    disableExternalBus();
    // Each coefficient is one writeFpgaMemory call, which enables and disables the external bus
    // itself.
    for (int i = 0; i < count; ++i) {
        writeFpgaMemory(memory, base + i, coefficients[i]);
    }
    return true;
}

bool QelDriver_v1::loadFocusTables(const int* table0, const int* table1, const int*, const int*,
                                   int words0, int words1, int, int) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::loadFocusTables")) {
        return false;
    }
    // Only the first two tables and word counts are used. Table 0 goes at word 0 of the focus
    // window and table 1 at 0x20000, each up to kFocusMaxWords words.
    const int* tables[2] = {table0, table1};
    const int words[2] = {words0, words1};
    for (int i = 0; i < 2; ++i) {
        // A later table too long leaves the earlier ones written.
        if (!loadBlockTable("QelDriver::loadFocusTables", kSelectFocus, kFocusWindows[i], tables[i],
                            words[i], kFocusMaxWords, false)) {
            return false;
        }
    }
    return true;
}

bool QelDriver_v1::loadShootTable(const int* table, int wordCount) {
    const auto guard = lockDriver();
    return loadBlockTable("QelDriver::loadShootTable", kSelectShoot, 0, table, wordCount,
                          kShootMaxWords, false);
}

void QelDriver_v1::startCW() {
    // m_cwBits is combined into every control register write by writeFpgaRegister.
    m_cwBits = 0;
}

void QelDriver_v1::stopCW() {
    m_cwBits = 0x80;
}
