/*
 * Aligns the interfaces between the FPGA, its memories and the receive ADCs. transmitTestPattern
 * makes one side send a known pattern and polls until enough words have arrived. movePhase nudges
 * a memory's clock phase one step at a time. performDdrClockPhaseAlign sweeps that phase across
 * PhaseSweep's range and scores each step by reading patterns back; it then moves to the centre
 * that PhaseSweep reports and checks again. performPhaseAlignment pulses the receive interface and
 * writes ADC values between checks of its status, then loads 16 calibration values into each of
 * four ADCs through accessSPI; none of these take the driver lock.
 */
#include <vrk_driver/QelDriver_v3.h>
#include <vrk_utils/OsUtilities.h>

#include "PhasePatterns.h"
#include "PhaseSweep.h"

using namespace vrk::driver;

namespace {

// Word count asked of every test pattern during the DDR alignment.
constexpr int kWordsWanted = 8;
// Polls of the memory-0 lock bit; memory 1 reads its lock bit once.
constexpr int kLockPolls = 1000;
// Polls allowed for each phase step to report that it is done.
constexpr int kStepPolls = 20;
constexpr int kLocked = 0x10;

// The receive interface's status once aligned for each receive setting.
bool expectedReceiveStatus(int setting, int& status) {
    // Only settings 0, 15 and 240 have a status. Any other setting leaves status at the caller's
    // value and returns false, so performPhaseAlignment fails its first check. The 0x78 for
    // setting 0 is the union of 0x18 (setting 15) and 0x60 (setting 240).
    switch (setting) {
        case 0:
            status = 0x78;
            return true;
        case 15:
            status = 0x18;
            return true;
        case 240:
            status = 0x60;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool QelDriver_v3::transmitTestPattern(int pattern, int minimum, int reserved, int memory) {
    if (memory == 0) {
        int code = 0;
        int factor = 1;
        // Pattern 3 and anything outside 1 to 7 are refused. Patterns 2, 5 and 7 take a factor of
        // 2 in the poll count below.
        switch (pattern) {
            case 1:
                code = 0x04;
                factor = 1;
                break;
            case 2:
                code = 0x00;
                factor = 2;
                break;
            case 4:
                code = 0x18;
                factor = 1;
                break;
            case 5:
                code = 0x1C;
                factor = 2;
                break;
            case 6:
                code = 0x10;
                factor = 1;
                break;
            case 7:
                code = 0x14;
                factor = 2;
                break;
            default:
                return false;
        }
        enableExternalBus();
        writeBankReg(2, 6);
        writeFpgaRegister(1, code | 0x40);
        writeFpgaRegister(1, code);
        disableExternalBus();
        writeBankReg(0, 2);
        writeFpgaRegister(1, 0);
        writeFpgaRegister(1, 0x40);
        writeFpgaRegister(1, 0);
        enableExternalBus();
        writeBankReg(2, 6);
        writeFpgaRegister(1, code | 0x80);
        disableExternalBus();
        writeBankReg(0, 1);
        // The poll count grows with the words wanted, in integer arithmetic: minimum 8 with factor
        // 2 gives 52 * 9 * 2 / 500 + 1 = 2 polls, and with factor 1 only 1 poll.
        const int tries = 52 * (minimum + 1) * factor / 500 + 1;
        bool ready = false;
        for (int i = 0; i < tries && !ready; ++i) {
            // Ready once the low four bits of register 9 reach minimum. The pattern is stopped
            // afterwards whether or not they did.
            ready = (readFpgaRegister(9) & 0x0F) >= minimum;
        }
        enableExternalBus();
        writeBankReg(2, 6);
        writeFpgaRegister(1, code);
        disableExternalBus();
        return ready;
    }
    // Memory 1 accepts the same patterns as memory 0; any memory other than 0 or 1 is refused.
    if (memory != 1 || pattern < 1 || pattern > 7 || pattern == 3) {
        return false;
    }
    const int factor = pattern == 1 || pattern == 4 || pattern == 6 ? 1 : 2;
    writeBankReg(0, 2);
    writeFpgaRegister(4, 2);
    writeFpgaRegister(4, 0);
    enableExternalBus();
    writeBankReg(2, 6);
    writeFpgaRegister(6, 2);
    writeFpgaRegister(6, 0);
    writeBankReg(1, 0);
    writeFpgaRegister(10, 2);
    writeFpgaRegister(10, 0);
    disableExternalBus();
    writeBankReg(0, 2);
    // The pattern number goes in from bit 3, so pattern 4 writes 32.
    writeFpgaRegister(2, pattern * 8);
    // Bit 4 of reserved is always cleared, and bit 7 is pulsed on top of it to start the pattern.
    const int strobe = reserved & 0xEF;
    writeFpgaRegister(5, strobe);
    writeFpgaRegister(5, strobe | 0x80);
    writeFpgaRegister(5, strobe);
    // Minimum 8 gives 9 * 2 / 5 + 1 = 4 polls with factor 2, and 2 polls with factor 1; each poll
    // reads both sides.
    const int tries = (minimum + 1) * factor / 5 + 1;
    // The counts are four bits wide, so only minimum's low nibble is compared: 8 stays 8, while 20
    // becomes 4.
    const int wanted = minimum & 0x0F;
    bool ready = false;
    for (int i = 0; i < tries && !ready; ++i) {
        enableExternalBus();
        writeBankReg(2, 6);
        const int sideA = readFpgaRegister(9) & 0x0F;
        writeBankReg(1, 0);
        const int sideB = readFpgaRegister(8) & 0x0F;
        disableExternalBus();
        // Both sides must reach the count in the same poll.
        ready = sideA >= wanted && sideB >= wanted;
    }
    writeBankReg(0, 2);
    writeFpgaRegister(4, 0);
    writeFpgaRegister(4, 2);
    writeFpgaRegister(4, 0);
    return ready;
}

// Zero or negative steps succeed at once, before memory is even checked. Up sets bit 1, and each
// step pulses bit 2 on top of it (2, 6, 2 for up). Each step then waits for the low three bits of
// the status register to read 1.
bool QelDriver_v3::movePhase(bool up, int steps, int memory) {
    if (steps <= 0) {
        return true;
    }
    if (memory != 0 && memory != 1) {
        return false;
    }
    const int direction = up ? 2 : 0;
    const int stepRegister = memory == 1 ? 2 : 1;
    const int statusRegister = memory == 1 ? 11 : 8;
    for (int i = 0; i < steps; ++i) {
        writeBankReg(0, 2);
        writeFpgaRegister(stepRegister, direction);
        writeFpgaRegister(stepRegister, direction | 4);
        writeFpgaRegister(stepRegister, direction);
        writeBankReg(0, 1);
        bool done = false;
        for (int poll = 0; poll < kStepPolls && !done; ++poll) {
            done = (readFpgaRegister(statusRegister) & 0x07) == 1;
        }
        // A step that never completes ends the move, and the steps already taken stay taken.
        if (!done) {
            return false;
        }
    }
    return true;
}

bool QelDriver_v3::performDdrClockPhaseAlign(int memory) {
    // Memory 0 is re-locked by pulsing bit 0 and then polled for bit 0x10; memory 1 is checked
    // once, without a pulse.
    if (memory == 0) {
        writeBankReg(0, 2);
        writeFpgaRegister(1, 1);
        writeFpgaRegister(1, 0);
        enableExternalBus();
        disableExternalBus();
        writeBankReg(0, 1);
        bool locked = false;
        for (int poll = 0; poll < kLockPolls && !locked; ++poll) {
            locked = (readFpgaRegister(8) & kLocked) != 0;
        }
        if (!locked) {
            return false;
        }
    } else if (memory == 1) {
        writeBankReg(0, 2);
        writeBankReg(0, 1);
        if ((readFpgaRegister(11) & kLocked) == 0) {
            return false;
        }
    } else {
        return false;
    }

    // One test word; memory 1 answers on two sides that must agree. The
    // verification reads the high bytes unmasked.
    const auto readBackIs = [&](int expected, bool verifying) {
        // Memory 0 fetches the next word by pulsing bit 5 and compares register 10 whole.
        if (memory == 0) {
            writeBankReg(0, 2);
            writeFpgaRegister(1, 0);
            writeFpgaRegister(1, 32);
            writeFpgaRegister(1, 0);
            writeBankReg(0, 1);
            return readFpgaRegister(10) == expected;
        }
        // During the sweep only bit 0 of each high byte counts. A high byte of 0x03 with a low
        // byte of 0x45 reads 0x145 while sweeping but 0x345 when verifying.
        const int highMask = verifying ? 0xFF : 1;
        enableExternalBus();
        writeBankReg(2, 6);
        writeFpgaRegister(6, 0);
        writeFpgaRegister(6, 1);
        writeFpgaRegister(6, 0);
        const int sideA = (readFpgaRegister(8) & highMask) << 8 | readFpgaRegister(7);
        writeBankReg(1, 0);
        writeFpgaRegister(10, 0);
        writeFpgaRegister(10, 1);
        writeFpgaRegister(10, 0);
        const int sideB = (readFpgaRegister(7) & highMask) << 8 | readFpgaRegister(6);
        disableExternalBus();
        return sideA == expected && sideB == expected;
    };
    // Sends the pattern, then compares kPhaseWordsPerPattern read-backs and stops at the first
    // mismatch; the result of transmitTestPattern does not decide the outcome. Counting patterns
    // expect 0, 1, 2 and so on, and the others expect phasePatternWord's words.
    const auto patternIntact = [&](int pattern, bool counting, bool verifying) {
        transmitTestPattern(pattern, kWordsWanted, 0, memory);
        for (int i = 0; i < kPhaseWordsPerPattern; ++i) {
            if (!readBackIs(counting ? i : phasePatternWord(memory, i), verifying)) {
                return false;
            }
        }
        return true;
    };

    // Records a pass or fail at steps 0 to kLastStep and moves the phase up one between records,
    // so the loop ends kLastStep steps above where it began. Because of the &&, pattern 5 is sent
    // only when pattern 4 read back intact.
    PhaseSweep sweep;
    int step = 0;
    for (;;) {
        sweep.record(step, patternIntact(4, false, false) && patternIntact(5, false, false));
        if (step >= PhaseSweep::kLastStep) {
            break;
        }
        if (!movePhase(true, 1, memory)) {
            return false;
        }
        ++step;
    }
    int stepsDown = 0;
    // stepsToCentre turns the recorded steps into a move back down. If it returns false, or a move
    // fails, the phase stays where it stands and alignment fails.
    if (!sweep.stepsToCentre(step, stepsDown) || !movePhase(false, stepsDown, memory)) {
        return false;
    }
    // The final check reads the full high bytes and adds the counting patterns 6 and 7.
    return patternIntact(4, false, true) && patternIntact(5, false, true) &&
           patternIntact(6, true, true) && patternIntact(7, true, true);
}

// Each wait is followed by a check of bits 3 to 6 of register 3 against the setting's status. A
// failed check returns false at once, with the bus still enabled.
bool QelDriver_v3::performPhaseAlignment(int setting) {
    int expected = -1;
    const bool known = expectedReceiveStatus(setting, expected);
    const auto statusIsExpected = [&] { return known && (readFpgaRegister(3) & 0x78) == expected; };

    enableExternalBus();
    writeBankReg(2, 3);
    // Register 1 rests at 0x11. Bit 1 is pulsed here (0x13), bits 4 and 0 are dropped briefly
    // below, and bit 2 is pulsed (0x15) after the ADC writes.
    writeFpgaRegister(1, 0x11);
    writeFpgaRegister(1, 0x13);
    writeFpgaRegister(1, 0x11);
    OsUtilities::sleep(3);
    if (!statusIsExpected()) {
        return false;
    }
    writeFpgaRegister(1, 0x01);
    writeFpgaRegister(1, 0x11);
    OsUtilities::sleep(6);
    writeFpgaRegister(1, 0x10);
    writeFpgaRegister(1, 0x11);
    OsUtilities::sleep(1);
    if (!statusIsExpected()) {
        return false;
    }
    disableExternalBus();
    // writeADC enables the bus itself and leaves it disabled, hence the enable and bank
    // reselection after each call.
    writeADC(8);
    enableExternalBus();
    writeBankReg(2, 3);
    writeFpgaRegister(1, 0x11);
    writeFpgaRegister(1, 0x15);
    writeFpgaRegister(1, 0x11);
    OsUtilities::sleep(7);
    if (!statusIsExpected()) {
        return false;
    }
    disableExternalBus();
    writeADC(4);
    enableExternalBus();
    writeBankReg(2, 3);
    writeFpgaRegister(1, 0x15);
    writeFpgaRegister(1, 0x11);
    OsUtilities::sleep(7);
    if (!statusIsExpected()) {
        return false;
    }
    disableExternalBus();
    writeADC(0);
    // Every ADC gets the same 16 values of 128.
    unsigned char values[16];
    for (unsigned char& value : values) {
        value = 128;
    }
    for (unsigned char adc = 0; adc < 4; ++adc) {
        calibrateADC(adc, values);
    }
    return true;
}

// Shifts the byte out most significant bit first on register 2 of bank 2, sub-register 3. The data
// goes in bit 1 and the clock is pulsed on bit 0, with 0x3C written before and after. For the
// value 8, only the fifth bit sent carries data 2.
void QelDriver_v3::writeADC(unsigned char value) {
    enableExternalBus();
    writeBankReg(2, 3);
    writeFpgaRegister(2, 0x3C);
    writeFpgaRegister(2, 0);
    for (int bit = 7; bit >= 0; --bit) {
        const int data = ((value >> bit) & 1) << 1;
        writeFpgaRegister(2, data);
        writeFpgaRegister(2, data | 1);
        writeFpgaRegister(2, data);
    }
    writeFpgaRegister(2, 0x3C);
    disableExternalBus();
}

void QelDriver_v3::calibrateADC(unsigned char adc, unsigned char* values) {
    // Only the low two bits of the ADC number are used, placed in bits 5 and 6 beside 0x18: ADC 2
    // gives 0x58. Each word carries its index in the high byte and its value in the low byte, so
    // index 3 with 128 is 0x0380.
    const unsigned char address = static_cast<unsigned char>((adc & 3) << 5 | 0x18);
    for (int i = 0; i < 16; ++i) {
        accessSPI(address, static_cast<unsigned short>(i << 8 | values[i]), true);
    }
}

// Only the low 12 bits of data reach the device: the low byte goes to register 7, and bits 8 to 11
// go into the control register beside 0x70. Bit 4 selects a write, and bit 5 is dropped and raised
// to clock the access. For data 0x0380 a write goes 0x73, 0x73, 0x53, 0x73, and a read goes 0x73,
// 0x63, 0x43, 0x63.
int QelDriver_v3::accessSPI(unsigned char address, unsigned short data, bool write) const {
    enableExternalBus();
    writeBankReg(2, 3);
    writeFpgaRegister(8, 0x30);
    writeFpgaRegister(8, 0x70);
    writeFpgaRegister(6, address & 0x7F);
    writeFpgaRegister(7, data & 0xFF);
    int control = ((data >> 8) & 0x0F) | 0x70;
    writeFpgaRegister(8, control);
    control = (write ? control | 0x10 : control & ~0x10) | 0x20;
    writeFpgaRegister(8, control);
    control &= ~0x20;
    writeFpgaRegister(8, control);
    writeFpgaRegister(8, control | 0x20);
    OsUtilities::sleep(1);
    // The result is 12 bits: the low nibble of register 10 placed above register 9.
    const int result = (readFpgaRegister(10) & 0x0F) << 8 | readFpgaRegister(9);
    disableExternalBus();
    return result;
}
