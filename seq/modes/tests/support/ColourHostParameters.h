#pragma once

#include <vrk_utils/VrkTypes.h>

#include "BModeHostParameters.h"

namespace modestest {

// The colour settings a host sends: a box over elements 32 to 95 from the
// top down to sample `bottom`, 64 lines fired as ensembles of 8 at a 200 us
// PRP, 5 MHz, and the box's gain, threshold and wall filter curves.
inline void setColour(BModeHostParameters& host, int bottom) {
    host.set(3500, VRK_RECT(32, 0, 95, bottom));
    host.set(3501, 64);
    host.set(3502, 20000000);
    host.set(3503, 5000000);
    host.set(3504, 200);
    host.set(3505, 8);
    host.set(3506, 0);
    host.set(3507, 50);
    host.set(3512, 10);
    host.set(3513, VRK_CURVE(20, 50, 80, 50));
    host.set(3514, VRK_CURVE(100, 100, 100, 50));
    host.set(3516, VRK_CURVE(100, 50, 100, 50));
}

}  // namespace modestest
