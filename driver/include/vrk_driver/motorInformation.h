#pragma once

// The motor controller's status as fourteen flags decoded from its two
// status registers: flag 0 busy, flag 3 away from the home switch, flags 4 to
// 6 the three switches.
struct motorInformation {
    bool flags[14];
};
