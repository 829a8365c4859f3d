#pragma once

#include <array>
#include <vector>

namespace vrk::board {

// Phase steps (counted from the phase shifter's reset position, both ends
// included) at which a DDR memory's test patterns read back intact.
struct PhaseWindow {
    int first = 0;
    int last = 0;
};

// Failures a test can provoke.
struct BoardFaults {
    bool noKernelDevice = false;  // the kernel driver's device node is missing
    bool openFails = false;       // the card is found but cannot be opened
    bool dcmNeverLocks = false;   // no clock manager ever reports lock
    bool phaseStepNeverDone = false;
    bool receiveAlignmentFails = false;  // the receive interface never reaches its state
};

struct BoardConfig {
    int generation = 3;  // 2 or 3
    int cardCount = 1;   // cards of the board's kind on the bus
    // The receive setting the third generation's receive FPGAs report: 0, 15 or 240.
    int receiveSetting = 0;
    // Per DDR memory (0, and 1 on the third generation), the good phase windows.
    std::array<std::vector<PhaseWindow>, 2> ddrWindows{{{{30, 70}}, {{30, 70}}}};
    // Status reads a clock manager or a phase step takes before it shows done.
    int statusReads = 2;
    BoardFaults faults;
};

}  // namespace vrk::board
