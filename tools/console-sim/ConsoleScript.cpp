/*
 * Holds the fixed list of user actions the simulator replays. play turns one action into a call on
 * the console and returns a log line for it.
 */
#include "ConsoleScript.h"

namespace vrk::consolesim {

const std::vector<ScriptStep>& consoleScript() {
    // Built once on the first call and returned by reference, so the step index that
    // SimulatorSession keeps across rounds always refers to the same list.
    static const std::vector<ScriptStep> script = {
        {ScriptStep::PressKey, 5, 0},     {ScriptStep::ReleaseKey, 5, 0},
        {ScriptStep::TurnEncoder, 2, 3},  {ScriptStep::TurnEncoder, 2, -1},
        {ScriptStep::MoveSlider, 0, 200}, {ScriptStep::MoveSlider, 7, 40},
        {ScriptStep::PressKey, 12, 0},    {ScriptStep::ReleaseKey, 12, 0},
        {ScriptStep::TurnEncoder, 9, 10},
    };
    return script;
}

std::string play(const ScriptStep& step, ConsoleSimulator& console) {
    switch (step.kind) {
        case ScriptStep::PressKey:
            console.pressKey(step.index);
            return "key " + std::to_string(step.index) + " pressed";
        case ScriptStep::ReleaseKey:
            console.releaseKey(step.index);
            return "key " + std::to_string(step.index) + " released";
        case ScriptStep::TurnEncoder:
            console.turnEncoder(step.index, step.value);
            // A positive count gets an explicit plus sign, so the lines read "+3" and "-1".
            return "encoder " + std::to_string(step.index) + " turned by " +
                   (step.value > 0 ? "+" : "") + std::to_string(step.value);
        case ScriptStep::MoveSlider:
            // The value is cast to a byte, so a script value above 255 would wrap; the script's
            // 200 and 40 fit.
            console.moveSlider(step.index, static_cast<uint8_t>(step.value));
            return "TGC slider " + std::to_string(step.index) + " at " + std::to_string(step.value);
    }
    return {};
}

}  // namespace vrk::consolesim
