#pragma once

// The strobed write sequences that switch the power supply between its
// ranges, by supply version, ultrasound module generation and action.
namespace vrk::driver {

struct PowerSend {
    int reg;
    int value;
};

struct PowerStrobes {
    int powerVersion;
    int module;  // the module generation; 0: any module without an entry of its own
    int action;
    bool ramp;  // after the first two sends the last two repeat fifteen times
    int count;
    PowerSend sends[4];
};

// The sequence of an action, or null when the action sends none (it sends
// a level code, or nothing).
const PowerStrobes* findPowerStrobes(int powerVersion, int module, int action);

// Whether the supply's registers sit behind bank 1 of this module.
bool powerSupplyInBank(int powerVersion, int module);

}  // namespace vrk::driver
