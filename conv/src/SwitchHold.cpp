/*
 * Each constructor begins a hold on the path switches, with the optional modes and mode word, and
 * keeps the resulting tile step, and the destructor ends the hold.
 */
#include <qzqavconv/SwitchHold.h>

#include "ConvState.h"

namespace vrk::conv {

SwitchHold::SwitchHold() : m_tileStep(tileStepOf(beginHold(nullptr, nullptr))) {}

SwitchHold::SwitchHold(PathModes modes) : m_tileStep(tileStepOf(beginHold(&modes, nullptr))) {}

SwitchHold::SwitchHold(PathModes modes, int32_t modeWord)
    : m_tileStep(tileStepOf(beginHold(&modes, &modeWord))) {}

SwitchHold::~SwitchHold() {
    endHold();
}

}  // namespace vrk::conv
