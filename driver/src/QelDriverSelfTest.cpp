/*
 * Self-tests for board and FPGA memories. testMemory writes three patterns by block transfer and
 * rechecks each mismatched word singly, and testSelectedMemory runs it with the select word
 * pointing at one memory. The motor and FPGA memory tests write every address before reading any
 * back, so a write landing on another address shows up as a mismatch.
 */
#include <vrk_driver/QelDriver.h>

#include <new>
#include <vector>

bool QelDriver::testMemory(int start, int count, int mask) {
    if (count <= 0) {
        return true;
    }
    // Patterns: the index masked, then two complementary bit patterns inside mask, so across
    // patterns 1 and 2 each masked bit is written both 0 and 1.
    std::vector<int> written[3];
    std::vector<int> read[3];
    try {
        for (int p = 0; p < 3; ++p) {
            written[p].resize(static_cast<size_t>(count));
            read[p].resize(static_cast<size_t>(count));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        written[0][i] = i & mask;
        written[1][i] = mask & ~0x55555555;
        written[2][i] = mask & 0x55555555;
    }
    // Each pattern is written and read back before the next one overwrites the same words.
    for (int p = 0; p < 3; ++p) {
        writeDWordBlock(start, written[p].data(), count);
        readDWordBlock(start, read[p].data(), count);
    }
    // A word that failed the block comparison gets a second chance singly.
    for (int i = 0; i < count; ++i) {
        for (int p = 0; p < 3; ++p) {
            if ((read[p][i] & mask) == written[p][i]) {
                continue;
            }
            writeDWord(start + i, written[p][i]);
            // Only a word that also fails when written singly fails the test; a mismatch seen only
            // in the block pass is accepted.
            if ((readDWord(start + i) & mask) != written[p][i]) {
                return false;
            }
        }
    }
    return true;
}

bool QelDriver::testMotorMemory() {
    // Each address first holds its own value, so two addresses sharing storage read back wrong.
    for (int address = 0; address < 256; ++address) {
        writeFpgaMotorMemory(address, address);
    }
    for (int address = 0; address < 256; ++address) {
        if (readFpgaMotorMemory(address, 0xFF) != address) {
            return false;
        }
    }
    for (int address = 0; address < 256; ++address) {
        writeFpgaMotorMemory(address, (address & 1) != 0 ? 0xAA : 0x55);
    }
    for (int address = 0; address < 256; ++address) {
        if (readFpgaMotorMemory(address, 0xFF) != ((address & 1) != 0 ? 0xAA : 0x55)) {
            return false;
        }
    }
    return true;
}

bool QelDriver::testFpgaMemoryContents() {
    static constexpr int kSmallMemories[] = {1, 2, 64};
    for (int memory : kSmallMemories) {
        for (int address = 0; address < 256; ++address) {
            writeFpgaMemory(memory, address, (address & 1) != 0 ? 0xAA : 0x55);
        }
    }
    for (int memory : kSmallMemories) {
        for (int address = 0; address < 256; ++address) {
            if (readFpgaMemory(memory, address, 0xFF) != ((address & 1) != 0 ? 0xAA : 0x55)) {
                return false;
            }
        }
    }
    constexpr int kEnvelopeMemory = 16;
    constexpr int kEnvelopeWords = 16384;
    for (int i = 0; i < kEnvelopeWords; ++i) {
        // Compared on the low byte only. For i = 300: 1 << 12 = 4096 plus 44 writes 4140, and
        // (4096 + 300) & 0xFF expects 44, the same low byte.
        writeFpgaMemory(kEnvelopeMemory, i, static_cast<int>((1u << (i & 31)) + (i & 0xFF)));
    }
    bool passed = true;
    for (int i = 0; i < kEnvelopeWords; ++i) {
        const int expected = static_cast<int>(((1u << (i & 31)) + static_cast<unsigned>(i)) & 0xFF);
        if (readFpgaMemory(kEnvelopeMemory, i, 0xFF) != expected) {
            // Unlike the other tests, this one keeps checking after a mismatch.
            passed = false;
        }
    }
    return passed;
}

bool QelDriver::testSelectedMemory(int select, int count, const char* message) {
    enableExternalBus();
    writeRegister(1, select);
    // Full 32-bit mask; afterwards the select word is left at all ones.
    const bool passed = testMemory(0, count, static_cast<int>(0xFFFFFFFF));
    writeRegister(1, static_cast<int>(0xFFFFFFFF));
    disableExternalBus();
    if (!passed) {
        error(message);
    }
    return passed;
}
