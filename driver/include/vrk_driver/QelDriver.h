#pragma once

#include <vrk_driver/hwTest.h>
#include <vrk_driver/motorInformation.h>
#include <vrk_driver/vrk_driver_export.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

struct BoardHandleRecord;
namespace vrk::pci {
struct CardHandle;
}

// The board driver: the operations common to every generation of the
// scanner board, with each step that differs between generations a virtual
// operation. The order of the virtual operations is the interface other
// libraries call through; keep it.
//
// Every public operation holds one driver-wide recursive lock, because the
// acquisition engine's trigger thread polls and acknowledges the trigger
// input while the client's thread drives the board: a register sequence
// (select word, register, deselect; bank, register) must never interleave
// with another.
class VRK_DRIVER_EXPORT QelDriver {
  public:
    virtual ~QelDriver();                                       // slot 0
    virtual std::pair<int, int> getGainMultiplier() const = 0;  // slot 1
    virtual int getUSModuleVersion() const = 0;                 // slot 2
    virtual int getTGCSensitivity();                            // slot 3
    virtual void setTGCSensitivity(int sensitivity);            // slot 4

  protected:
    virtual void reset() = 0;  // slot 5

  public:
    virtual void setConfiguration(int pciVersion, int powerVersion, int channelCount,
                                  int ddr);                                         // slot 6
    virtual bool run(int firstDmaDescriptor, bool homeMotor, bool alignPhase) = 0;  // slot 7
    virtual bool stop() = 0;                                                        // slot 8

  protected:
    virtual bool loadPci() = 0;  // slot 9
    virtual bool loadMainModule(bool txVariant, bool continueOnError, bool rxVariant) = 0;  // 10
    virtual bool loadFirmwareProgram(int programBit, const std::string& path) = 0;  // slot 11

  public:
    virtual bool loadRaylineInfoTable(const int* table, int lineCount, int wordCount) = 0;  // 12
    virtual bool loadFilter(int filterId, int count, int* coefficients) = 0;                // 13
    virtual bool loadFocusTables(const int* table0, const int* table1, const int* table2,
                                 const int* table3, int words0, int words1, int words2,
                                 int words3) = 0;                                   // 14
    virtual bool loadShootTable(const int* table, int wordCount) = 0;               // 15
    virtual bool loadMotorData(int* data, int count) = 0;                           // 16
    virtual bool loadVCA(int value) = 0;                                            // 17
    virtual bool loadVCA4CW(double* channelValues, double step, int* maxPerLevel);  // 18
    virtual void programCwParams(double frequency, int a, int b, int c);            // 19
    virtual bool enableMotor(bool on) = 0;                                          // 20
    virtual bool moveMotor(bool direction, bool flag, int steps) = 0;               // 21
    virtual bool setMotorAutoMode() = 0;                                            // 22
    virtual bool readMotorSwitches(bool& a, bool& b, bool& c) const = 0;            // 23
    virtual bool readMotorTemperatureSensor(int& temperature) const = 0;            // 24

  protected:
    virtual bool loadMotorControlParams() = 0;                   // slot 25
    virtual void readMotorRegisters(int& a, int& b) const = 0;   // slot 26
    virtual void selectProbeConnector(int line, int level) = 0;  // slot 27

  public:
    virtual int getProbeCode(int connector) const = 0;  // slot 28

  protected:
    virtual void writePowerSerial2Parallel(unsigned int word) = 0;  // slot 29
    virtual int readPowerMonitor(int channel) const = 0;            // slot 30

  public:
    virtual void sendPrintSignal() = 0;       // slot 31
    virtual void enableFootswitch() = 0;      // slot 32
    virtual int pollBncInputs() const;        // slot 33
    virtual void acknowledgeInterrupt() = 0;  // slot 34

  protected:
    virtual void enableExternalBus() const = 0;                               // slot 35
    virtual void disableExternalBus() const = 0;                              // slot 36
    virtual void writeMainRegister(int value, int mask) const = 0;            // slot 37
    virtual void writeFifoRegister(int value, int mask) = 0;                  // slot 38
    virtual void writeFpgaRegister(int reg, int value) const = 0;             // slot 39
    virtual int readFpgaMemory(int memory, int address, int mask) const = 0;  // slot 40
    virtual void writeFpgaMemory(int memory, int address, int value) = 0;     // slot 41
    virtual int readFpgaMotorMemory(int address, int mask) const = 0;         // slot 42
    virtual void writeFpgaMotorMemory(int address, int value) = 0;            // slot 43

  public:
    virtual bool testComponent(hwTest test) = 0;  // slot 44

  protected:
    virtual bool performDdrClockPhaseAlign(int memory);  // slot 45

  public:
    QelDriver(const QelDriver&) = delete;
    QelDriver& operator=(const QelDriver&) = delete;

    // Settings and configuration.
    void setSettingsPaths(const char* firmwarePath, const char* secondPath);
    void disableDriver(bool disabled);
    bool isDisabled() const;

    // Capabilities and state.
    bool isOpen() const;
    bool isPciOpen() const;
    // The generation the open card reports in its PCI subsystem id, so that
    // a driver of another generation can tell before it loads firmware that
    // the board will not take it; 0 when no card is open or it reports none.
    int getBoardGeneration() const;
    bool isRunning() const;
    int getTxMasterFirmwareID() const;
    int getChannelCount() const;
    int getPciVersion() const;
    int getPowerVersion() const;
    bool supportsInputTrigger() const;
    bool supportsOutputTrigger() const;
    bool supportsCalibration() const;
    bool supportsMla() const;
    bool supports64Channel() const;
    bool supportsDdr() const;
    double getGainScaleFactor() const;
    int getRxSpeedType();
    void* getWinDriverHandle() const;

    // Opening, firmware, closing.
    bool init(bool writeRegisters);
    bool shutdown(bool closeCard);
    bool loadFirmware(bool pci, bool txVariant, bool rxVariant, bool continueOnError);

    const std::string& getLastError() const;
    void clearErrors();

    // Tables, run control.
    bool loadGainTable(const int* table, int wordCount);
    bool loadFilterCompoundTable(const int* table, int wordCount);
    bool loadEnvelopeTable(const char* bytes, int count);
    bool setWatchdog(int value);
    // Whether the next run starts the CW transmitter. Off also drops the
    // CW bits a stop of a CW run left, so that no run carries them. Off
    // during a run leaves the transmitter to the stop, which ends a
    // transmitter its run started whatever the flag says by then.
    void SetCWRunning(bool running);
    // Which load last reached the board's tables. A sequencer takes a new
    // mark before its first table and keeps it once its load is whole: a
    // mark other than the last tells it that something else reached the
    // board since (another sequencer's load, or a load of its own that
    // stopped half-way).
    uint64_t markTableLoad();
    uint64_t lastTableLoad() const;

    // Probe connector, triggers, board signals.
    void assignProbe(const QelProbe& probe);
    bool selectProbeConnector(int connector);
    int getActiveProbeConnector();
    void enableInterrupt();
    void setBncControlMode(int a, int b, int c);

    // Motor.
    void setMotorParams(int p1, int p2, int p3, int controlValue);
    void setMotorHomeParams(bool direction, int extraSteps);
    void setMotorRunning(bool running);
    void setMotorControlActive(bool active);
    bool isMotorActive() const;
    bool readMotorInfo(motorInformation* info) const;
    bool moveMotorHome(bool direction);

    // Serial EEPROM.
    int readProtectedEProm(char* buffer, int offset, int length) const;
    int writeProtectedEProm(char* buffer, int offset, int length);
    int readUserEProm(char* buffer, int offset, int length) const;
    int writeUserEProm(char* buffer, int offset, int length);

    // Power supply.
    bool setPower(int positive, int negative, bool test, bool overOnly);
    void readPowerValues(int* positive, int* negative);
    void setPowerTestTimeout(int milliseconds);
    void setPowerTolerance(int percent);
    int getPowerTolerance() const;

  protected:
    QelDriver();

    // The print, footswitch and interrupt-acknowledge signals are bits of the
    // FIFO register whose places differ between board generations (a print
    // on the first PCI interface version goes through the main register):
    // the generations' overrides take these steps with their own bits.
    void sendFifoPrintSignal(int printBit);
    void enableFifoFootswitch(int footswitchBit);
    void acknowledgeFifoInterrupt(int acknowledgeBit);

    void error(const char* text);
    // True, with "<call> - Board not open" as the last error, when no board
    // is open: the register primitives would touch nothing and the call only
    // seem done.
    bool boardClosed(const char* call) const;
    // Records "<call> - <reason>" as the last error; false, for the call.
    bool refuse(const char* call, const char* reason) const;
    // A bitstream file that could not be read during loadFirmware: its path
    // and why, kept until loadFirmware ends so that the step's message can
    // name the file (the first such file of the call is the one named).
    void firmwareFileFault(const std::string& path, const std::string& reason);
    void resetPciInterface();

    // The card of an open board, or null: the register primitives touch
    // nothing while the board is closed.
    vrk::pci::CardHandle* openBoard() const;

    // Board address map primitives.
    void writeRegister(int reg, int value) const;
    void writeSerialFpgaData(int byte);
    int readDWord(int n) const;
    void writeDWord(int n, int value) const;
    void writeDWordBlock(int n, const int* data, int count);
    void readDWordBlock(int n, int* data, int count) const;
    int readFpgaRegister(int reg) const;
    void writeBankReg(unsigned char bank, unsigned char subRegister) const;

    // Tables and run control. loadBlockTable writes a table into the memory
    // behind a select word at a window position. It refuses, with nothing
    // changed and the call named in the last error, a closed board and a
    // missing table; a table of more than maxWords words too, silently
    // unless overLimitSaid.
    bool loadBlockTable(const char* call, int select, int window, const int* table, int wordCount,
                        int maxWords, bool overLimitSaid);
    bool startDMA(int firstDescriptor);
    // False, with the last error, when no board is open.
    bool stopDMA();
    void resetCWParameter();
    // Ends a run that failed half-way: the board stopped as stop() leaves it,
    // the request for CW kept for the next run. Returns false, for the run.
    bool abandonRun();

    void writeProbeRegister(int connector);
    // The motor's step word: direction in bit 7, the flag (inverted) in bit 6
    // and the steps in the six bits below. Steps outside 0 to 63 would run
    // into those two bits: -1, with the last-error text.
    int motorStepWord(bool direction, bool flag, int steps);
    // Whether loadMotorData may write count words from data on an open board
    // whose controller takes at most maxCount: false, with the last error, when
    // not; tooLong is that error's reason for a longer table, naming what
    // holds it back.
    bool motorDataFits(const int* data, int count, int maxCount, const char* tooLong) const;

    bool testMemory(int start, int count, int mask);
    bool testMotorMemory();
    // The part of the FPGA memory test after the control register is set.
    bool testFpgaMemoryContents();
    // The pattern test of count words of the memory behind a select word,
    // recording the message when it fails.
    bool testSelectedMemory(int select, int count, const char* message);

    int readEPromData(char* buffer, int offset, int length) const;
    int writeEPromData(char* buffer, int offset, int length);
    bool clearUserEProm();
    bool clearProtectedEProm();
    int readEPromWord(int address) const;
    void writeEPromWord(int address, int value);
    void enableEPromWrite(bool on);
    void setEPromCS(int on) const;
    void writeEPromBit(int bit) const;
    int readEPromBit() const;
    void delayEProm(bool longDelay) const;

    bool testPower(bool overOnly);
    bool testPowerVersion5(bool overOnly);
    bool selectPowerAction(int action, int level);
    void testReadPowerMonitor(double divisor);

    // Held by every public operation for its whole run.
    [[nodiscard]] std::lock_guard<std::recursive_mutex> lockDriver() const {
        return std::lock_guard<std::recursive_mutex>(m_mutex);
    }

    int32_t m_motorControlValue;
    bool m_disabled;
    bool m_cwRunning;
    std::unique_ptr<BoardHandleRecord> m_board;
    bool m_open;
    bool m_pciOpen;
    bool m_running;
    int32_t m_powerTestTimeout;
    int32_t m_txMasterFirmwareId;
    int32_t m_fifoRegister;
    int32_t m_controlWord;
    int32_t m_cwBits;
    int32_t m_runControl;
    const int32_t* m_powerPosVolts3;
    const int32_t* m_powerNegVolts3;
    const uint16_t* m_powerPosCodes3;
    const uint16_t* m_powerNegCodes3;
    uint32_t m_powerShift3;
    uint32_t m_powerShift45;
    const uint16_t* m_powerNegCodes5;
    const uint16_t* m_powerPosCodes5;
    const double* m_powerPosVolts;
    const double* m_powerNegVolts;
    int32_t m_powerPosIndex;
    int32_t m_powerNegIndex;
    int32_t m_connectorLine[3];
    int32_t m_phaseSetting;
    bool m_homeBeforeRun;
    int32_t m_homeSteps;
    bool m_motorControlActive;
    int32_t m_motorParam1;
    int32_t m_motorParam2;
    int32_t m_motorParam3;
    bool m_motorRunning;
    QelProbe m_probe;
    int32_t m_bncControl;
    // Set by const reads too, when they refuse.
    mutable std::string m_lastError;
    std::string m_firmwareFileFault;
    std::string m_secondPath;
    std::string m_firmwarePath;
    int32_t m_watchdog;
    mutable int32_t m_mainRegister;
    mutable int32_t m_bank;
    mutable int32_t m_bankRegister;
    int32_t m_powerTolerance;
    int32_t m_tgcSensitivity;
    int32_t m_channelCount;
    int32_t m_pciVersion;
    int32_t m_powerVersion;
    bool m_ddr;

  private:
    // loadFirmware's steps, without naming a file that could not be read.
    bool loadFirmwareSteps(bool pci, bool txVariant, bool rxVariant, bool continueOnError);
    // Writes 0 to the EEPROM words first up to, not including, end.
    bool clearEPromWords(int first, int end);
    // Writes a word and reads it back: false when the EEPROM did not keep it.
    bool storeEPromWord(int address, int value);

    // Counts the loads that began, so that each has a mark of its own.
    uint64_t m_tableLoads = 0;
    mutable std::recursive_mutex m_mutex;
};
