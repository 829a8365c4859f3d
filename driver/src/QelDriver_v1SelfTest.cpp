/*
 * Runs the board's hardware self tests under the driver lock, one per hwTest value. Register tests
 * write patterns and read them back. Memory tests go through shared helpers. The FIFO test feeds
 * counting values through FPGA register 3 and reads packed words back through the data path
 * window. The power tests step the supply and then switch it off. Test values with no case pass.
 */
#include <vrk_driver/QelDriver_v1.h>

#include <string>

#include "BoardAddresses.h"

using namespace vrk::driver;

namespace {

constexpr int kControlRegister = 11;
constexpr int kFifoTestMode = 0x10;

// The word the FIFO test expects at position i: four counting bytes, low
// byte first, repeating every 64 words.
int fifoWord(int i) {
    // For example i = 65 gives j = 1 and bytes 4, 5, 6, 7, so the word is 0x07060504; i = 64 gives
    // 0x03020100 again.
    const int j = i & 63;
    return 4 * j | (4 * j + 1) << 8 | (4 * j + 2) << 16 | (4 * j + 3) << 24;
}

// The supply's levels from the top down, each tested: up to three may fail.
bool rampPowerLevels(QelDriver& driver) {
    // Version 3 supplies step by two, so the top level is 30 rather than 15.
    const int unit = driver.getPowerVersion() == 3 ? 2 : 1;
    int failures = 0;
    for (int step = 15; step >= 0; --step) {
        // Only the fourth failure ends the ramp, so three failing levels still pass.
        if (!driver.setPower(step * unit, step * unit, true, false) && ++failures > 3) {
            return false;
        }
    }
    return true;
}

// The top level, or failing that the middle one, tested.
bool holdPowerLevels(QelDriver& driver) {
    const int unit = driver.getPowerVersion() == 3 ? 2 : 1;
    // The middle level is tried only when the top one fails.
    return driver.setPower(15 * unit, 15 * unit, true, false) ||
           driver.setPower(8 * unit, 8 * unit, true, false);
}

}  // namespace

bool QelDriver_v1::testComponent(hwTest test) {
    const auto guard = lockDriver();
    switch (test) {
        case pciRegisters: {
            // Mask 0 leaves the shadow as it is, so this just resends the current main register
            // contents.
            writeMainRegister(0, 0);
            for (int round = 0; round < 5; ++round) {
                // Each of the complementary patterns 0xAA and 0x55 is written twice before its
                // read-back, for five rounds.
                writeFpgaRegister(1, 0xAA);
                writeFpgaRegister(1, 0xAA);
                if (readFpgaRegister(1) != 0xAA) {
                    error("QelDriver::testComponent - PCI Regs failed");
                    return false;
                }
                writeFpgaRegister(1, 0x55);
                writeFpgaRegister(1, 0x55);
                if (readFpgaRegister(1) != 0x55) {
                    error("QelDriver::testComponent - PCI Regs failed");
                    return false;
                }
            }
            return true;
        }
        case pciFifo: {
            disableExternalBus();
            writeMainRegister(kFifoTestMode, kFifoTestMode);
            // Register 3 is fed the values 0, 1, 2 and so on, four per expected word. fifoWord
            // expects them packed four to a word by their low bytes, which repeat after 256
            // values, that is 64 words.
            const int words = m_pciVersion == 1 ? 4095 : 1024;
            for (int value = 0; value < 4 * words; ++value) {
                writeFpgaRegister(3, value);
            }
            writeRegister(1, kSelectDataPath);
            bool passed = true;
            // Reading stops at the first mismatch. The window and FIFO test mode are restored
            // whether the test passed or not.
            for (int i = 0; i < words; ++i) {
                if (readDWord(0) != fifoWord(i)) {
                    error("QelDriver::testComponent - PCI FIFO failed");
                    passed = false;
                    break;
                }
            }
            writeRegister(1, kSelectNone);
            writeMainRegister(0, kFifoTestMode);
            return passed;
        }
        case transmitMaster: {
            enableExternalBus();
            for (int round = 0; round < 10; ++round) {
                writeFpgaRegister(5, 0xBA);
                writeFpgaRegister(4, 0xCC);
                // Register 5 must read 0x5D after 0xBA is written to it and register 4 is written
                // with 0xCC, in each of ten rounds.
                if (readFpgaRegister(5) != 0x5D) {
                    disableExternalBus();
                    error("QelDriver::testComponent - Transmit Master");
                    return false;
                }
            }
            disableExternalBus();
            return true;
        }
        case transmitMemories:
            return testSelectedMemory(kSelectShoot, 0x1FFFF,
                                      "QelDriver::testComponent - Transmit Mems failed");
        case preproFpga: {
            enableExternalBus();
            for (int i = 0; i < 10; ++i) {
                // Alternates 0x55 on even rounds and 0xAA on odd ones.
                const int value = (i & 1) != 0 ? 0xAA : 0x55;
                writeFpgaRegister(10, value);
                writeFpgaRegister(8, 0);
                writeFpgaRegister(9, 0);
                writeFpgaRegister(9, 0);
                const int read = readFpgaRegister(10);
                if (read != value) {
                    disableExternalBus();
                    error(("QelDriver::testComponent - Prepro FPGA failed (" +
                           std::to_string(read) + ")")
                              .c_str());
                    return false;
                }
            }
            disableExternalBus();
            return true;
        }
        case delayLineMemories: {
            enableExternalBus();
            writeRegister(1, kSelectFocus);
            // Both halves of the delay-line memory are tested, 0x20000 words apart, with mask
            // 0xFFFFFFFF. The second half is tested only if the first passes.
            const bool passed = testMemory(0, 0x1FFFF, static_cast<int>(0xFFFFFFFF)) &&
                                testMemory(0x20000, 0x1FFFF, static_cast<int>(0xFFFFFFFF));
            writeRegister(1, kSelectNone);
            disableExternalBus();
            if (!passed) {
                error("QelDriver::testComponent - DL Mems failed");
            }
            return passed;
        }
        case coefficientMemories:
            return testSelectedMemory(kSelectCoefficients, 0x1FFFF,
                                      "QelDriver::testComponent - Coefs Mems failed");
        case l2lMemories:
            return testSelectedMemory(kSelectL2L, 0x1FFFF,
                                      "QelDriver::testComponent - L2L Mems failed");
        case fpgaMemories:
            enableExternalBus();
            // Control register 32 is written before the contents test, as loadFilter does before
            // it writes coefficients.
            writeFpgaRegister(kControlRegister, 32);
            disableExternalBus();
            return testFpgaMemoryContents();
        case powerRamp:
        case powerLevels: {
            const bool passed = test == powerRamp ? rampPowerLevels(*this) : holdPowerLevels(*this);
            // The tests leave the supply at some high level nobody asked for
            // (and no sequencer knows of): the next run would transmit at it.
            setPower(0, 0, false, false);
            return passed;
        }
        case motorMemory:
            return testMotorMemory();
        // Tests with no case here report success.
        default:
            return true;
    }
}
