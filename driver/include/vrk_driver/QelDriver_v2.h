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

  private:
    void getFirmwareFiles(bool txVariant, bool rxVariant, std::string& txMaster,
                          std::string& txSlave, std::string& rx, std::string& prepro) const;
    bool transmitTestPattern(int pattern, int minimum, int memory);
    bool movePhase(bool up, int steps);
};
