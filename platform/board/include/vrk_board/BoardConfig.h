#pragma once

#include <vrk_board/BoardControlConfig.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vrk::board {

// Phase steps (counted from the phase shifter's reset position, both ends
// included) at which a DDR memory's test patterns read back intact.
struct PhaseWindow {
    int first = 0;
    int last = 0;
};

// Data lines of a memory stuck at a level: in the words first to last, the
// bits of mask read as they are in value, whatever was written.
struct StuckBits {
    uint32_t mask = 0;
    uint32_t value = 0;
    uint32_t first = 0;
    uint32_t last = 0xFFFFFFFF;

    uint32_t apply(uint32_t address, uint32_t word) const {
        return address < first || address > last ? word : (word & ~mask) | (value & mask);
    }
};

// A stuck-bit fault per memory the self tests check.
struct MemoryFaults {
    StuckBits coefficients;  // gain and filter compound
    StuckBits shoot;
    StuckBits
        focus;  // words of all delay-line memories, 0x40000 per memory on the third generation
    StuckBits rayline;
    StuckBits l2l;
    StuckBits fpgaMemories;  // the small memories behind the FPGA memory port
    StuckBits motorMemory;
    StuckBits dataFifo;  // the FIFO's output words
};

// Failures a test can provoke.
struct BoardFaults {
    bool noKernelDevice = false;  // the kernel driver's device node is missing
    bool openFails = false;       // the card is found but cannot be opened
    bool dcmNeverLocks = false;   // no clock manager ever reports lock
    bool phaseStepNeverDone = false;
    bool receiveAlignmentFails = false;  // the receive interface never reaches its state
    bool cwNeverReady = false;           // the CW transmitter never reports a start step done
    MemoryFaults memories;
    bool eepromWriteLost = false;  // the serial EEPROM never stores a written word
    bool motorNeverReady = false;  // the motor controller never clears its busy flag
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
    // The FPGAs come up configured, as after a successful firmware load;
    // false gives a board whose FPGAs are empty until their bitstreams arrive.
    bool fpgasConfigured = true;
    // Frames are made only when a test steps the frame generator, not at
    // the sequence's frame rate.
    bool stepFrames = false;
    // The probe code word the connectors shift out, first bit out as bit 14:
    // connector 0 in bits 10 to 14, connector 1 in bits 0 to 4, connector 2
    // in bits 5 to 9. By default probe 1 on connector 0, probe 2 on connector
    // 1 and nothing (31) on connector 2.
    uint32_t probeCodeWord = 1u << 10 | 31u << 5 | 2u;
    PowerSupplyConfig power;
    MotorConfig motor;
    BoardFaults faults;
};

}  // namespace vrk::board
