#pragma once

#include <vrk_utils/VrkTypes.h>

#include "BModeHostParameters.h"

namespace modestest {

// The Doppler line's settings a host sends: the line in the image's middle,
// a 1 mm sample volume 20 mm deep, a 400 us PRP, and the CW settings. `live`
// is the "PW Live" value.
inline void setDoppler(BModeHostParameters& host, int live) {
    host.set(1000, 64);
    host.set(1001, 10000);
    host.set(1002, 0);
    host.set(1003, 20000);
    host.set(1004, 1000);
    host.set(1005, 0);
    host.set(1401, 5000000);
    host.set(1402, 4);
    host.set(1403, live);
    host.set(1404, VRK_CURVE(20, 50, 80, 50));
    host.set(1405, VRK_CURVE(100, 100, 100, 50));
    host.set(1406, 50);
    host.set(1407, 400);
    host.set(1408, 0);  // "+-"
    host.set(1413, 1);
    for (int id : {1414, 1415, 1416}) {
        host.set(id, 5);
    }
    host.set(1436, 14);
    host.set(1437, 40000);
    const int cw[][2] = {{6000, 4},  {6001, 4},       {6002, 11},   {6003, 47},
                         {6004, 24}, {6005, 32},      {6006, 1000}, {6007, 100000},
                         {6009, 0},  {6012, 5000000}, {6013, 1},    {6014, 1023}};
    for (const auto& value : cw) {
        host.set(value[0], value[1]);
    }
}

}  // namespace modestest
