/*
 * Runs one hardware self-test, chosen by hwTest, under the driver lock; any test not handled here
 * goes to QelDriver_v1::testComponent. The tests write known patterns into registers, the PCI FIFO
 * or memories and read them back. A mismatch is reported through error, usually with the value
 * read, and the test returns false.
 */
#include <vrk_driver/QelDriver_v3.h>

#include <string>

#include "BoardAddresses.h"

using namespace vrk::driver;

namespace {

constexpr int kFifoTestMode = 0x10;
constexpr int kMemoryWords = 0x3FFFF;

// Expected FIFO word i packs four consecutive byte values 4j to 4j+3, lowest first, with j cycling
// every 64 words: word 1 is 0x07060504, and word 65 is the same.
int fifoWord(int i) {
    const int j = i & 63;
    return 4 * j | (4 * j + 1) << 8 | (4 * j + 2) << 16 | (4 * j + 3) << 24;
}

}  // namespace

bool QelDriver_v3::testComponent(hwTest test) {
    const auto guard = lockDriver();
    switch (test) {
        case pciRegisters: {
            enableExternalBus();
            writeMainRegister(0, 0);
            disableExternalBus();
            // disableExternalBus leaves bank 0, sub-register 0 selected, so register 2 there takes
            // 0xAA and 0x55 five times each.
            for (int round = 0; round < 5; ++round) {
                for (int value : {0xAA, 0x55}) {
                    writeFpgaRegister(2, value);
                    if (readFpgaRegister(2) != value) {
                        error("QelDriver::testComponent - PCI Regs failed");
                        return false;
                    }
                }
            }
            return true;
        }
        case pciFifo: {
            disableExternalBus();
            writeMainRegister(kFifoTestMode, kFifoTestMode);
            // Version 1 fills 4095 words and the others 1024. Four writes to register 6 go in for
            // each word read, and the test passes only if each word packs the low bytes of four
            // consecutive writes.
            const int words = m_pciVersion == 1 ? 4095 : 1024;
            // Bit 5 of the main register is dropped and raised before the fill, as run and reset
            // do.
            writeMainRegister(0, 0x20);
            writeMainRegister(0x20, 0x20);
            writeBankReg(0, 1);
            for (int value = 0; value < 4 * words; ++value) {
                writeFpgaRegister(6, value);
            }
            writeRegister(1, kSelectDataPath);
            bool passed = true;
            for (int i = 0; i < words; ++i) {
                const int read = readDWord(0);
                if (read != fifoWord(i)) {
                    error(("QelDriver::testComponent - PCI FIFO failed (" +
                           std::to_string(fifoWord(i)) + ":" + std::to_string(read) + ")")
                              .c_str());
                    passed = false;
                    break;
                }
            }
            writeRegister(1, kSelectNone);
            // Test mode is cleared on both outcomes.
            writeMainRegister(0, kFifoTestMode);
            return passed;
        }
        case transmitMaster: {
            enableExternalBus();
            writeBankReg(1, 0);
            for (int i = 0; i < 10; ++i) {
                // Values 0 to 9 must read back from register 2 of bank 1, sub-register 0, which is
                // then left at 2.
                writeFpgaRegister(2, i);
                const int read = readFpgaRegister(2);
                if (read != i) {
                    disableExternalBus();
                    error(("QelDriver::testComponent - Transmit Master (" + std::to_string(read) +
                           ")")
                              .c_str());
                    return false;
                }
            }
            writeFpgaRegister(2, 2);
            disableExternalBus();
            return true;
        }
        case transmitMemories:
            return testSelectedMemory(kSelectShoot, kMemoryWords,
                                      "QelDriver::testComponent - Transmit Mems failed");
        case preproFpga: {
            enableExternalBus();
            for (int i = 0; i < 10; ++i) {
                // Odd rounds write 0xAA and even rounds 0x55. The address and selector registers
                // of sub-register 0 are zeroed between the write and the read, so the value must
                // survive writes elsewhere.
                const int value = (i & 1) != 0 ? 0xAA : 0x55;
                writeBankReg(2, 1);
                writeFpgaRegister(1, value);
                writeBankReg(2, 0);
                writeFpgaRegister(1, 0);
                writeFpgaRegister(2, 0);
                writeFpgaRegister(5, 0);
                writeBankReg(2, 1);
                const int read = readFpgaRegister(1);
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
            // The receive setting says which of the four delay-line memories are
            // fitted; every fitted one is tested, and the message names each
            // that failed.
            std::string message = "QelDriver::testComponent - Failed DL Mems";
            bool passed = true;
            const auto testOne = [&](int start, const char* name) {
                // The memories start 0x40000 words apart, and each test covers kMemoryWords words
                // with every data bit in the mask.
                if (!testMemory(start, kMemoryWords, static_cast<int>(0xFFFFFFFF))) {
                    message += name;
                    passed = false;
                }
            };
            enableExternalBus();
            writeRegister(1, kSelectFocus);
            // These are the settings expectedReceiveStatus knows. Setting 0 tests all four
            // memories, 15 tests A and B, and 240 tests C and D; any other setting tests none and
            // passes. Failures in B and D give a message ending B D.
            if (m_phaseSetting == 0 || m_phaseSetting == 15) {
                testOne(0, " A");
                testOne(0x40000, " B");
            }
            if (m_phaseSetting == 0 || m_phaseSetting == 240) {
                testOne(0x80000, " C");
                testOne(0xC0000, " D");
            }
            writeRegister(1, kSelectNone);
            disableExternalBus();
            if (!passed) {
                error(message.c_str());
            }
            return passed;
        }
        case coefficientMemories:
            return testSelectedMemory(kSelectCoefficients, kMemoryWords,
                                      "QelDriver::testComponent - Coefs Mems failed");
        // Only selects and deselects these memories; nothing is checked.
        case l2lMemories:
            enableExternalBus();
            writeRegister(1, kSelectL2L);
            writeRegister(1, kSelectNone);
            disableExternalBus();
            return true;
        case fpgaMemories:
            enableExternalBus();
            writeBankReg(2, 1);
            // The same control value that loadFilter writes before filling FPGA memory.
            writeFpgaRegister(2, 96);
            disableExternalBus();
            return testFpgaMemoryContents();
        default:
            return QelDriver_v1::testComponent(test);
    }
}
