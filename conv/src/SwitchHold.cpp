#include <qzqavconv/SwitchHold.h>

#include "ConvState.h"

namespace vrk::conv {

SwitchHold::SwitchHold() : m_tileStep(tileStepOf(beginHold(nullptr))) {}

SwitchHold::SwitchHold(PathModes modes) : m_tileStep(tileStepOf(beginHold(&modes))) {}

SwitchHold::~SwitchHold() {
    endHold();
}

}  // namespace vrk::conv
