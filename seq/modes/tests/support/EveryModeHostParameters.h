#pragma once

#include <vrk_utils/VrkTypes.h>

#include "BModeHostParameters.h"
#include "DopplerHostParameters.h"

namespace modestest {

// The B host with the Doppler line, the multi-view images and sweeps, the
// M line, a colour box and the RF lines added, so that every mode updates
// from it.
inline void setEveryMode(BModeHostParameters& host, int mode) {
    setDoppler(host, mode == 11 ? 1 : 2);
    host.set(2000, 1);
    host.set(2001, VRK_RECT(0, 0, 63, 512));
    host.set(2500, VRK_RECT(0, 0, 31, 256));
    host.set(2501, VRK_RECT(0, 0, 15, 256));
    host.set(3000, 2);
    host.set(3001, 1500);
    host.set(3002, 0);
    host.set(4000, 1);
    host.set(4001, VRK_RECT(0, 0, 63, 512));
    host.set(1000, 64);
    host.set(1001, 1000);
    host.set(1004, 1000);
    host.set(1407, 250);
    host.set(1413, 1);
    host.set(4500, 0);
    host.set(3500, VRK_RECT(32, 0, 95, 361));
    host.set(3501, 64);
    host.set(3502, 20000000);
    host.set(3503, 5000000);
    host.set(3504, 200);
    host.set(3505, 8);
    host.set(5500, 1);
    host.set(5000, 0);
    host.set(5001, VRK_RECT(16, 0, 47, 500));
    host.set(5002, VRK_RECT(0, 0, 127, 800));
}

}  // namespace modestest
