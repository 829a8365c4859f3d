#pragma once

// The parts of the board testComponent can check.
enum hwTest {
    pciRegisters = 0,
    noOperation1 = 1,
    pciFifo = 2,
    transmitMaster = 3,
    transmitMemories = 4,
    preproFpga = 5,
    delayLineMemories = 6,
    coefficientMemories = 7,
    l2lMemories = 8,
    noOperation9 = 9,
    fpgaMemories = 10,
    powerRamp = 11,
    powerLevels = 12,
    motorMemory = 13,
};
