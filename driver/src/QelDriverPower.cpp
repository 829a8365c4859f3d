/*
 * Sets the board's positive and negative supply rails to one of 16 levels each, then can check
 * them against the power monitor. setPower turns the requests into m_powerPosIndex and
 * m_powerNegIndex and reads the expected voltages from the version's tables. It then calls
 * selectPowerAction for each range switch and level. selectPowerAction either replays a strobe
 * table from findPowerStrobes or rebuilds a shift word kept in m_powerShift3 or m_powerShift45 and
 * writes it serially. testPower and testPowerVersion5 read both monitor channels until checkRail
 * and railsPass accept them, reading the indices that setPower stored.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_utils/OsUtilities.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PowerMonitor.h"
#include "PowerStrobes.h"

using namespace vrk::driver;

namespace {

// Up to this many monitor readings are taken before a power test fails; a failing test also sleeps
// m_powerTestTimeout this many times.
constexpr int kPowerTestRounds = 20;
// Levels per rail; setPower clamps every request into 0 to 15.
constexpr int kLevels = 16;

// A strobe of the supply's latch register: low, high, low.
constexpr int kLatchStrobe = 0x80;

// Result of comparing one rail reading with its expected voltage; over is never set without out.
struct RailCheck {
    bool out = false;   // beyond the tolerance either way
    bool over = false;  // beyond it on the dangerous side
};

// The deviation is a percentage of expected. Positive rail, expected 40, measured 42: 5% is out at
// tolerance 4, and 42 > 40 makes it over. Negative rail, expected -40, measured -42: (-2 / -40) is
// again 5%, and -42 < -40 makes it over, so over means a larger magnitude on either rail.
RailCheck checkRail(double measured, double expected, double tolerance, bool positive) {
    RailCheck check;
    check.out = std::fabs((measured - expected) / expected) * 100.0 > tolerance;
    check.over = check.out && (positive ? measured > expected : measured < expected);
    return check;
}

// With overOnly, a rail that is out only toward a smaller magnitude still passes; without it, both
// rails must be inside the tolerance.
bool railsPass(const RailCheck& positive, const RailCheck& negative, bool overOnly) {
    return overOnly ? !positive.over && !negative.over : !positive.out && !negative.out;
}

// The third supply's shift word with a positive or negative level code put
// in its place.
uint32_t supply3Word(uint32_t word, bool positive, uint32_t code) {
    // Positive: bits 8-11 of the code go to bits 16-19 and its low byte to bits 0-7, and the word
    // keeps bits 8-15 and 20-23. Negative: bits 8-11 go to bits 20-23 and the low byte to bits
    // 8-15, and the word keeps bits 0-7 and 16-19. The two codes therefore share the 24-bit word
    // without overlapping.
    return positive ? ((code & 0xF00) << 8) | (word & 0xF0FF00) | (code & 0xFF)
                    : ((code & 0xF00) << 12) | ((code & 0xFF) << 8) | (word & 0x0F00FF);
}

}  // namespace

bool QelDriver::setPower(int positive, int negative, bool test, bool overOnly) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::setPower")) {
        return false;
    }
    int p = positive;
    int n = negative;
    // Version 3 halves the request, so requests 0 to 31 map onto the 16 levels; a request of 7
    // gives index 3.
    if (m_powerVersion == 3) {
        p = positive / 2;
        n = negative / 2;
    }
    // Out-of-range requests are clamped rather than refused: -3 gives 0, and 40 on version 3
    // (halved to 20) gives 15.
    m_powerPosIndex = std::clamp(p, 0, kLevels - 1);
    // A negative level of 0 selects the smallest negative voltage.
    m_powerNegIndex = kLevels - 1 - std::clamp(n, 0, kLevels - 1);

    double expectedPositive = 0.0;
    double expectedNegative = 0.0;
    double threshold = 0.0;
    // The threshold, in volts, decides whether a rail's expected voltage is in its high range, and
    // so which actions follow.
    if (m_powerVersion == 3) {
        expectedPositive = m_powerPosVolts3[m_powerPosIndex];
        expectedNegative = m_powerNegVolts3[m_powerNegIndex];
        threshold = 8.0;
    } else {
        expectedPositive = m_powerPosVolts[m_powerPosIndex];
        expectedNegative = m_powerNegVolts[m_powerNegIndex];
        if (m_powerVersion == 4 || m_powerVersion == 5) {
            threshold = 2.0;
        } else {
            threshold = 9.0;
            // Versions other than 3, 4 and 5 also send action 1 at level 0 before either rail.
            selectPowerAction(1, 0);
        }
    }

    // The supplies switch a rail between its ranges with their own actions
    // before the level is set; versions 1 and 2 have one action per range.
    const bool twoActionVersion = m_powerVersion == 1 || m_powerVersion == 2;
    // High positive range: versions above 2 send action 7 first, then every version sends 2. Low
    // range: versions 1 and 2 send 3 alone, and the others send 8 and then 2.
    if (expectedPositive > threshold) {
        if (m_powerVersion > 2) {
            selectPowerAction(7, m_powerPosIndex);
        }
        selectPowerAction(2, m_powerPosIndex);
    } else if (twoActionVersion) {
        selectPowerAction(3, m_powerPosIndex);
    } else {
        selectPowerAction(8, m_powerPosIndex);
        selectPowerAction(2, m_powerPosIndex);
    }
    // The negative rail is compared by magnitude, so -10 V against threshold 9 is high range.
    // Actions 9 and 4, 5, or 10 and 4 mirror the positive rail's choice.
    if (std::fabs(expectedNegative) > threshold) {
        if (m_powerVersion > 2) {
            selectPowerAction(9, m_powerNegIndex);
        }
        selectPowerAction(4, m_powerNegIndex);
    } else if (twoActionVersion) {
        selectPowerAction(5, m_powerNegIndex);
    } else {
        selectPowerAction(10, m_powerNegIndex);
        selectPowerAction(4, m_powerNegIndex);
    }

    // Both indices are stored before any action is sent, so the test reads the levels just
    // requested.
    return test ? testPower(overOnly) : true;
}

// Sends one supply action with the external bus enabled throughout and always returns true. The
// first matching case runs: a strobe table, version 1's packed pair, version 3 on module 2, or
// versions 4 and 5 on module 3. Any other combination writes at most the bank select.
bool QelDriver::selectPowerAction(int action, int level) {
    enableExternalBus();
    const int module = getUSModuleVersion();
    // On module 3 the strobe register is 1, except on version 1; every other case uses 4.
    const int strobeRegister = m_powerVersion != 1 && module == 3 ? 1 : 4;
    // The code tables below are read only for a level in 0 to 15.
    const bool validLevel = level >= 0 && level < kLevels;
    // Writes a register and strobes the value into the supply.
    const auto send = [&](const PowerSend& s) {
        writeFpgaRegister(s.reg, s.value);
        writeFpgaRegister(strobeRegister, 0);
        writeFpgaRegister(strobeRegister, kLatchStrobe);
        writeFpgaRegister(strobeRegister, 0);
    };
    if (powerSupplyInBank(m_powerVersion, module)) {
        writeBankReg(1, 0);
    }
    if (const PowerStrobes* strobes = findPowerStrobes(m_powerVersion, module, action)) {
        // A ramp table sends entries 0 and 1 once, then entries 2 and 3 in turn 15 times, 32 sends
        // in all; a plain table sends its first count entries.
        const int once = strobes->ramp ? 2 : strobes->count;
        for (int i = 0; i < once; ++i) {
            send(strobes->sends[i]);
        }
        for (int i = 0; strobes->ramp && i < 15; ++i) {
            send(strobes->sends[2]);
            send(strobes->sends[3]);
        }
    } else if (m_powerVersion == 1 && action >= 2 && action <= 5) {
        // Version 1 ignores level and packs both stored indices into two writes of register 5. For
        // positive index 5 and negative index 3: (5 & 7) << 3 | 6 = 46, then (5 | 4) >> 2 = 1,
        // ORed with 3 << 2, gives 13.
        send({5, ((m_powerPosIndex & 7) << 3) | 6});
        send({5, ((m_powerPosIndex | 4) >> 2) | (m_powerNegIndex << 2)});
    } else if (m_powerVersion == 3 && module == 2 && (action == 2 || action == 4)) {
        if (validLevel) {
            const bool positive = action == 2;
            // The word keeps the other rail's code between calls, so each rail can be set
            // separately while every write still carries both codes.
            m_powerShift3 =
                supply3Word(m_powerShift3, positive,
                            positive ? m_powerPosCodes3[level] : m_powerNegCodes3[level]);
            writePowerSerial2Parallel(m_powerShift3);
        }
    } else if ((m_powerVersion == 4 || m_powerVersion == 5) && module == 3 &&
               (action == 2 || action == 4)) {
        const bool positive = action == 2;
        const uint16_t* codes = positive ? m_powerPosCodes5 : m_powerNegCodes5;
        if (m_powerVersion == 4) {
            // Version 4 puts the raw level in a nibble, positive in bits 0-3 and negative in bits
            // 4-7. Version 5 puts a table code byte in, positive in the low byte and negative in
            // the high byte.
            m_powerShift45 = positive ? (m_powerShift45 & 0xF0) | (level & 0xF)
                                      : ((level & 0xF) << 4) | (m_powerShift45 & 0xF);
        } else if (validLevel && codes != nullptr) {
            m_powerShift45 = positive ? (m_powerShift45 & 0xFF00) | (codes[level] & 0xFF)
                                      : ((codes[level] & 0xFF) << 8) | (m_powerShift45 & 0xFF);
        }
        // Written even when version 5 skipped the update, in which case the previous word is sent
        // again.
        writePowerSerial2Parallel(m_powerShift45);
    }
    disableExternalBus();
    return true;
}

// Version 3 picks one tolerance for both rails from the expected positive voltage: 45 V uses 5%,
// 30 V uses 4% and 10 V uses 3.5%. Other versions below 5 use m_powerTolerance at every voltage.
bool QelDriver::testPower(bool overOnly) {
    if (m_powerVersion >= 5) {
        return testPowerVersion5(overOnly);
    }
    double expectedPositive = 0.0;
    double expectedNegative = 0.0;
    double tolerance40 = m_powerTolerance;
    double tolerance20 = m_powerTolerance;
    double tolerance0 = m_powerTolerance;
    if (m_powerVersion == 3) {
        expectedPositive = m_powerPosVolts3[m_powerPosIndex];
        expectedNegative = m_powerNegVolts3[m_powerNegIndex];
        tolerance40 = 5.0;
        tolerance20 = 4.0;
        tolerance0 = 3.5;
    } else {
        expectedPositive = m_powerPosVolts[m_powerPosIndex];
        expectedNegative = m_powerNegVolts[m_powerNegIndex];
    }
    const double tolerance = expectedPositive >= 40.0   ? tolerance40
                             : expectedPositive >= 20.0 ? tolerance20
                                                        : tolerance0;
    const double scale = monitorScale(m_powerVersion);
    for (int round = 0; round < kPowerTestRounds; ++round) {
        const double measuredPositive = monitorPositiveVolts(readPowerMonitor(0), scale);
        const double measuredNegative = monitorNegativeVolts(readPowerMonitor(1), scale);
        if (railsPass(checkRail(measuredPositive, expectedPositive, tolerance, true),
                      checkRail(measuredNegative, expectedNegative, tolerance, false), overOnly)) {
            return true;
        }
        // The sleep comes only after a failed round, so a first-round pass returns at once.
        OsUtilities::sleep(m_powerTestTimeout);
    }
    return false;
}

bool QelDriver::testPowerVersion5(bool overOnly) {
    const double expectedPositive = m_powerPosVolts[m_powerPosIndex];
    const double expectedNegative = m_powerNegVolts[m_powerNegIndex];
    // The ends of this supply's range are the least precise.
    const double positiveTolerance = m_powerPosIndex == 0 ? 15.0 : 5.0;
    // Negative index 15 is where setPower puts a negative request of 0.
    const double negativeTolerance = m_powerNegIndex == kLevels - 1 ? 15.0 : 5.0;
    // Scale is fixed to version 5's even for later versions routed here.
    const double scale = monitorScale(5);
    for (int round = 0; round < kPowerTestRounds; ++round) {
        const double measuredPositive = monitorPositiveVolts(readPowerMonitor(0), scale);
        const double measuredNegative = monitorNegativeVolts(readPowerMonitor(1), scale);
        if (railsPass(checkRail(measuredPositive, expectedPositive, positiveTolerance, true),
                      checkRail(measuredNegative, expectedNegative, negativeTolerance, false),
                      overOnly)) {
            return true;
        }
        OsUtilities::sleep(m_powerTestTimeout);
    }
    return false;
}

// Fills positive[0..15] and negative[0..15], so both arrays need 16 entries. Levels run from 15
// down to 0, each set without a test; version 3's request is doubled so that setPower's halving
// gives back index i.
void QelDriver::readPowerValues(int* positive, int* negative) {
    const auto guard = lockDriver();
    if (positive == nullptr || negative == nullptr) {
        return;
    }
    const int step = m_powerVersion == 3 ? 2 : 1;
    const double scale = monitorScale(m_powerVersion);
    // Settling takes 2 s up front, 3 s at level 15, 2 s at levels 9-14 and 1 s below, 26 s in all.
    OsUtilities::sleep(2000);
    for (int i = kLevels - 1; i >= 0; --i) {
        setPower(step * i, step * i, false, false);
        OsUtilities::sleep(i == 15 ? 3000 : i >= 9 ? 2000 : 1000);
        // The readings are 8 bits, so the voltages stay far inside int.
        positive[i] =
            static_cast<int>(std::trunc(monitorPositiveVolts(readPowerMonitor(0), scale)));
        const int reading = readPowerMonitor(1);
        // The sign is flipped after truncation. Reading 255 gives (0 × scale) - 5 = -5, stored as
        // 5; reading 0 stores -trunc(5 × scale - 5).
        negative[i] = -static_cast<int>(std::trunc((5.0 - reading * 5.0 / 255.0) * scale - 5.0));
    }
}

// Prints ten readings of both channels 200 ms apart, then their means and standard deviations; the
// deviations divide by 10, not 9. The scale is 39 divided by divisor.
void QelDriver::testReadPowerMonitor(double divisor) {
    constexpr int kRounds = 10;
    const double scale = 39.0 / divisor;
    double positive[kRounds];
    double negative[kRounds];
    double positiveSum = 0.0;
    double negativeSum = 0.0;
    for (int i = 0; i < kRounds; ++i) {
        positive[i] = monitorPositiveVolts(readPowerMonitor(0), scale);
        negative[i] = monitorNegativeVolts(readPowerMonitor(1), scale);
        positiveSum += positive[i];
        negativeSum += negative[i];
        OsUtilities::sleep(200);
        std::printf("pvoltagevalue %4.2lfV mvoltagevalue %4.2lfV\n", positive[i], negative[i]);
    }
    // 0.1 stands for 1 / kRounds and must change with it.
    const double positiveMean = positiveSum * 0.1;
    const double negativeMean = negativeSum * 0.1;
    double positiveSquares = 0.0;
    double negativeSquares = 0.0;
    for (int i = 0; i < kRounds; ++i) {
        positiveSquares += (positive[i] - positiveMean) * (positive[i] - positiveMean);
        negativeSquares += (negative[i] - negativeMean) * (negative[i] - negativeMean);
    }
    std::printf("***ave: avePVolt %4.2lfV aveMVolt %4.2lfV\n", positiveMean, negativeMean);
    std::printf("***sd:  SDPVolt %4.2lfV SDMVolt %4.2lfV\n\n", std::sqrt(positiveSquares / kRounds),
                std::sqrt(negativeSquares / kRounds));
}

// Used between rounds of the next test; 0 retries with no pause.
void QelDriver::setPowerTestTimeout(int milliseconds) {
    const auto guard = lockDriver();
    m_powerTestTimeout = milliseconds;
}

// In percent; version 3 and versions 5 and up ignore it in testPower.
void QelDriver::setPowerTolerance(int percent) {
    const auto guard = lockDriver();
    m_powerTolerance = percent;
}

int QelDriver::getPowerTolerance() const {
    const auto guard = lockDriver();
    return m_powerTolerance;
}
