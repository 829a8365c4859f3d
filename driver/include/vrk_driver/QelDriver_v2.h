#pragma once

#include <vrk_driver/QelDriver_v1.h>

// Second-generation board: the first generation's primitives plus its own
// firmware files, power monitor and DDR clock phase alignment.
class VRK_DRIVER_EXPORT QelDriver_v2 : public QelDriver_v1 {
  public:
    QelDriver_v2();
    ~QelDriver_v2() override;
    int getUSModuleVersion() const override;

  protected:
    bool loadPci() override;
    bool loadMainModule(bool txVariant, bool continueOnError, bool rxVariant) override;
    int readPowerMonitor(int channel) const override;
    bool performDdrClockPhaseAlign(int memory) override;
    // The last step of loading the main module on a board with DDR memory
    // (PCI version 3): the DDR clock phase aligned, then the memory enabled.
    // False when the alignment failed and the load stops on errors.
    bool finishDdrClockPhase(bool continueOnError);
    // One conversion of the power monitor's ADC on a channel, driven through
    // its control register and read from its reading register, with the
    // external bus already enabled (the third generation selects its bank
    // first).
    int convertPowerMonitor(int channel, int controlRegister, int readingRegister) const;

  private:
    void getFirmwareFiles(bool txVariant, bool rxVariant, std::string& txMaster,
                          std::string& txSlave, std::string& rx, std::string& prepro) const;
    bool transmitTestPattern(int pattern, int minimum, int memory);
    bool movePhase(bool up, int steps);
};
