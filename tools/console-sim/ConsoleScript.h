#pragma once

#include <string>
#include <vector>

#include "ConsoleSimulator.h"

namespace vrk::consolesim {

// What the console's user does next.
struct ScriptStep {
    enum Kind { PressKey, ReleaseKey, TurnEncoder, MoveSlider } kind;
    int index;  // key number, encoder or slider
    int value;  // encoder steps, slider value
};

// The events the simulator plays once the host polls: keys, encoders and
// TGC sliders, each of the three kinds the console reports.
const std::vector<ScriptStep>& consoleScript();

// Makes the step happen on the console; returns what it did, for a log.
std::string play(const ScriptStep& step, ConsoleSimulator& console);

}  // namespace vrk::consolesim
