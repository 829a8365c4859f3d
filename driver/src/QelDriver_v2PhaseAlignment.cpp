/*
 * Aligns the DDR clock phase. The phase is swept upward one step at a time, and at each step
 * PhaseSweep records whether test patterns 4 and 5 come back intact. The phase is then moved back
 * down to the centre the sweep picks, and all four patterns are checked there. transmitTestPattern
 * and movePhase are its building blocks. Memory index 0 is the only one accepted.
 */
#include <vrk_driver/QelDriver_v2.h>
#include <vrk_utils/OsUtilities.h>

#include "PhasePatterns.h"
#include "PhaseSweep.h"

using namespace vrk::driver;

namespace {

constexpr int kPhaseRegister = 2;
constexpr int kPatternRegister = 13;
constexpr int kWordsWanted = 8;

}  // namespace

bool QelDriver_v2::transmitTestPattern(int pattern, int minimum, int memory) {
    // Only memory 0 and patterns 4 to 7 are accepted: pattern 4 takes kCodes[0] and pattern 7
    // takes kCodes[3].
    if (memory != 0 || pattern < 4 || pattern > 7) {
        return false;
    }
    static constexpr int kCodes[4] = {0x10, 0x90, 0x00, 0x80};
    const int code = kCodes[pattern - 4];
    enableExternalBus();
    writeFpgaRegister(kPatternRegister, code | 0x20);
    disableExternalBus();
    writeFpgaRegister(kPhaseRegister, 0);
    writeFpgaRegister(kPhaseRegister, 0x40);
    writeFpgaRegister(kPhaseRegister, 0);
    enableExternalBus();
    writeFpgaRegister(kPatternRegister, code | 0x20);
    writeFpgaRegister(kPatternRegister, code | 0x60);
    disableExternalBus();
    OsUtilities::sleep(1);
    enableExternalBus();
    writeFpgaRegister(kPatternRegister, code | 0x20);
    disableExternalBus();
    writeFpgaRegister(kPhaseRegister, 0x10);
    // Passes when the low four bits of the phase register reach minimum. The alignment asks for
    // kWordsWanted, 8.
    return (readFpgaRegister(kPhaseRegister) & 0x0F) >= minimum;
}

bool QelDriver_v2::movePhase(bool up, int steps) {
    // Each step strobes bit 4, with bit 2 set for up. After 1 ms, bit 0 must read back set;
    // otherwise the move stops and returns false, leaving the steps already taken.
    const int direction = up ? 2 : 0;
    for (int i = 0; i < steps; ++i) {
        writeFpgaRegister(kPhaseRegister, direction);
        writeFpgaRegister(kPhaseRegister, direction | 4);
        writeFpgaRegister(kPhaseRegister, direction);
        OsUtilities::sleep(1);
        if ((readFpgaRegister(kPhaseRegister) & 0x01) == 0) {
            return false;
        }
    }
    return true;
}

bool QelDriver_v2::performDdrClockPhaseAlign(int memory) {
    if (memory != 0) {
        return false;
    }
    writeFpgaRegister(kPhaseRegister, 0);
    enableExternalBus();
    writeFpgaRegister(kPatternRegister, 0);
    disableExternalBus();
    writeFpgaRegister(kPhaseRegister, 1);
    writeFpgaRegister(kPhaseRegister, 0);
    OsUtilities::sleep(1);
    // Bit 0x10 must be set after the pulse on bit 1, or no sweep is tried.
    if ((readFpgaRegister(kPhaseRegister) & 0x10) == 0) {
        return false;
    }

    // One test word: strobe it out of the memory and read it.
    const auto readBack = [this] {
        writeFpgaRegister(kPhaseRegister, 8);
        writeFpgaRegister(kPhaseRegister, 40);
        writeFpgaRegister(kPhaseRegister, 8);
        return readFpgaRegister(kPhaseRegister);
    };
    // Sends a pattern and compares its words, stopping at the first mismatch.
    const auto patternIntact = [&](int pattern, bool counting) {
        transmitTestPattern(pattern, kWordsWanted, 0);
        for (int i = 0; i < kPhaseWordsPerPattern; ++i) {
            // Patterns 6 and 7 are compared with the counting values 0, 1, 2 and so on; patterns 4
            // and 5 with phasePatternWord(0, i).
            if (readBack() != (counting ? i : phasePatternWord(0, i))) {
                return false;
            }
        }
        return true;
    };

    PhaseSweep sweep;
    int step = 0;
    for (;;) {
        // Step 0 is recorded before any move, so kLastStep moves up give kLastStep + 1 recorded
        // results.
        sweep.record(step, patternIntact(4, false) && patternIntact(5, false));
        if (step >= PhaseSweep::kLastStep) {
            break;
        }
        if (!movePhase(true, 1)) {
            return false;
        }
        ++step;
    }
    int stepsDown = 0;
    // stepsToCentre takes the final step and gives how far to come back down. If it fails, or the
    // move down fails, the alignment fails.
    if (!sweep.stepsToCentre(step, stepsDown) || !movePhase(false, stepsDown)) {
        return false;
    }
    return patternIntact(4, false) && patternIntact(5, false) && patternIntact(6, true) &&
           patternIntact(7, true);
}
