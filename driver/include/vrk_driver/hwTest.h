#pragma once

// The parts of the board testComponent can check. Held in an int, so that
// any number a caller passes is a value of the type (numbers that name no
// test pass without touching the board).
enum hwTest : int {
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
