#pragma once

#include <vrk_driver/QelDriver_v2.h>

// Third-generation board: most FPGA registers are reached through a bank
// selection, and nearly every primitive differs.
class VRK_DRIVER_EXPORT QelDriver_v3 : public QelDriver_v2 {
  public:
    QelDriver_v3();
    ~QelDriver_v3() override;
    // The connector-number overload stays public beside the protected relay
    // line overload this class overrides, which would otherwise hide it.
    using QelDriver::selectProbeConnector;
    std::pair<int, int> getGainMultiplier() const override;
    int getUSModuleVersion() const override;

  protected:
    void reset() override;

  public:
    void setConfiguration(int pciVersion, int powerVersion, int channelCount, int ddr) override;
    bool run(int firstDmaDescriptor, bool homeMotor, bool alignPhase) override;
    bool stop() override;

  protected:
    bool loadPci() override;
    bool loadMainModule(bool txVariant, bool continueOnError, bool rxVariant) override;
    bool loadFirmwareProgram(int programBit, const std::string& path) override;

  public:
    bool loadRaylineInfoTable(const int* table, int lineCount, int wordCount) override;
    bool loadFilter(int filterId, int count, int* coefficients) override;
    bool loadFocusTables(const int* table0, const int* table1, const int* table2, const int* table3,
                         int words0, int words1, int words2, int words3) override;
    bool loadShootTable(const int* table, int wordCount) override;
    bool loadMotorData(int* data, int count) override;
    // Settings whose two decimal digits are each 0 to 3; others are refused.
    bool loadVCA(int value) override;
    bool loadVCA4CW(double* channelValues, double step, int* maxPerLevel) override;
    void programCwParams(double frequency, int a, int b, int c) override;
    bool enableMotor(bool on) override;
    bool moveMotor(bool direction, bool flag, int steps) override;
    bool setMotorAutoMode() override;
    bool readMotorSwitches(bool& a, bool& b, bool& c) const override;
    bool readMotorTemperatureSensor(int& temperature) const override;

  protected:
    bool loadMotorControlParams() override;
    void readMotorRegisters(int& a, int& b) const override;
    void selectProbeConnector(int line, int level) override;

  public:
    int getProbeCode(int connector) const override;

  protected:
    void writePowerSerial2Parallel(unsigned int word) override;
    int readPowerMonitor(int channel) const override;

  public:
    void sendPrintSignal() override;
    void enableFootswitch() override;
    int pollBncInputs() const override;
    void acknowledgeInterrupt() override;

  protected:
    void enableExternalBus() const override;
    void disableExternalBus() const override;
    void writeMainRegister(int value, int mask) const override;
    void writeFifoRegister(int value, int mask) override;
    void writeFpgaRegister(int reg, int value) const override;
    int readFpgaMemory(int memory, int address, int mask) const override;
    void writeFpgaMemory(int memory, int address, int value) override;
    int readFpgaMotorMemory(int address, int mask) const override;
    void writeFpgaMotorMemory(int address, int value) override;

  public:
    bool testComponent(hwTest test) override;

  protected:
    bool performDdrClockPhaseAlign(int memory) override;

    bool performPhaseAlignment(int setting);
    void writeADC(unsigned char value);
    void calibrateADC(unsigned char adc, unsigned char* values);
    int accessSPI(unsigned char address, unsigned short data, bool write) const;
    void programVCA(const int* words, int chip);

  private:
    bool transmitTestPattern(int pattern, int minimum, int reserved, int memory);
    bool movePhase(bool up, int steps, int memory);
    // False when the transmitter does not report ready.
    bool startCW();
    void stopCW();

    // Whether a start of the CW transmitter reached the board since its last
    // stop. The CW flag only asks for the next run's transmitter: a pull, a
    // new sequence or a sequencer's takedown may clear it while the
    // transmitter runs, and the stop ends the transmitter all the same.
    bool m_cwTransmitterStarted = false;
};
