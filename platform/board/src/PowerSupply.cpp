#include <vrk_board/PowerSupply.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vrk::board {
namespace {

constexpr uint32_t kStrobe = 0x80;
constexpr uint32_t kConvert = 0x10;

// The monitor's commands: channel in bits 0 to 2, clock bit 3, convert bit 4.
bool startsConversion(uint32_t value, uint32_t previous) {
    return (value & ~0x1Fu) == 0 && rose(value, previous, kConvert);
}

// Nominal rail voltages per level index.
constexpr double kPositiveVolts12[16] = {6, 6, 7, 7, 7, 7, 7, 9, 16, 18, 22, 25, 25, 32, 42, 47};
constexpr double kNegativeVolts12[16] = {-47, -42, -32, -26, -26, -22, -19, -16,
                                         -9,  -7,  -7,  -7,  -7,  -7,  -6,  -6};
constexpr double kPositiveVolts3[16] = {7,  11, 17, 24, 26, 32, 33, 36,
                                        45, 50, 53, 64, 67, 74, 83, 89};
constexpr double kNegativeVolts3[16] = {-88, -82, -73, -66, -63, -53, -50, -44,
                                        -34, -33, -31, -24, -23, -16, -9,  -5};
constexpr double kPositiveVolts4[16] = {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5,
                                        16,  18,  22,  25,  25,  32,  42,  47};
constexpr double kNegativeVolts4[16] = {-47,  -42,  -32,  -26,  -26,  -22,  -19,  -16,
                                        -2.5, -2.5, -2.5, -2.5, -2.5, -2.5, -2.5, -2.5};
constexpr double kPositiveVolts5[16] = {2.24,  9.97,  10.91, 12.29, 14.22, 15.72, 17.59, 19.12,
                                        22.17, 24.73, 27.02, 30.94, 37.32, 40.02, 45.42, 48.68};
constexpr double kNegativeVolts5[16] = {-48.53, -45.73, -39.76, -36.96, -30.84, -26.57,
                                        -24.82, -22.12, -19.11, -17.04, -15.29, -13.25,
                                        -12.08, -10.8,  -9.53,  -2.51};

// Shift-register codes per level index.
constexpr uint32_t kPositiveCodes3[16] = {0x17F, 0x1BF, 0x1C0, 0x1CF, 0x1E0, 0x1DE, 0x1DF, 0x1F0,
                                          0x2EF, 0x2F8, 0x4F7, 0x8FB, 0x8FC, 0xFD,  0xFE,  0xFF};
constexpr uint32_t kNegativeCodes3[16] = {0x0,   0x1,   0x2,   0x803, 0x804, 0x408, 0x207, 0x210,
                                          0x10F, 0x120, 0x121, 0x11F, 0x130, 0x13F, 0x140, 0x180};
constexpr uint32_t kPositiveCodes5[16] = {0x7A, 0xDC, 0xE1, 0xE5, 0xEB, 0xED, 0xF0, 0xF2,
                                          0xF4, 0xF6, 0xF9, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
constexpr uint32_t kNegativeCodes5[16] = {0x0, 0x1,  0x2,  0x3,  0x4,  0x6,  0x9,  0xB,
                                          0xD, 0x10, 0x13, 0x16, 0x1B, 0x1E, 0x24, 0xAF};

// Version 2 has no levels: a rail is either in its high or its low range.
constexpr double kPositiveRangeVolts[2] = {6, 47};
constexpr double kNegativeRangeVolts[2] = {-6, -47};

// The level index a code selects, -1 for a code the supply does not know.
int indexOf(const uint32_t (&codes)[16], uint32_t code) {
    const auto found = std::find(std::begin(codes), std::end(codes), code);
    return found == std::end(codes) ? -1 : static_cast<int>(found - std::begin(codes));
}

double volts(const double (&table)[16], int index) {
    return index < 0 ? 0.0 : table[index];
}

}  // namespace

PowerSupply::PowerSupply(const BoardConfig& config)
    : m_rails(config.power),
      m_version(config.power.version != 0 ? config.power.version
                                          : (config.generation == 3 ? 4 : 2)) {}

void PowerSupply::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                  uint32_t previous) {
    // The supply keeps its own copy of what was written to its data
    // registers: the transmit master shares those registers and changes
    // what they read back.
    if (state.thirdGeneration()) {
        if (key.is(1, 0, 2)) {
            m_dataRegister = value;
        } else if (key.is(1, 0, 3)) {
            m_clockRegister = value;
        } else if (key.is(1, 0, 1) && rose(value, previous, kStrobe)) {
            latchedByThirdGeneration(m_dataRegister, m_clockRegister);
        } else if (key.is(1, 0, 4) && startsConversion(value, previous)) {
            m_reading = reading(value & 7);
            ++m_conversions;
        }
        return;
    }
    if (key.is(0, 0, 5)) {
        m_dataRegister = value;
    } else if (key.is(0, 0, 4) && rose(value, previous, kStrobe)) {
        latchedBySecondGeneration(m_dataRegister);
    } else if (key.is(0, 0, 6) && startsConversion(value, previous)) {
        m_reading = reading(value & 7);
        ++m_conversions;
    }
}

// The converter drives the register's data lines only once it has converted.
bool PowerSupply::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    if (m_conversions == 0) {
        return false;
    }
    if (state.thirdGeneration() ? key.is(1, 0, 3) : key.is(0, 0, 6)) {
        value = m_reading;
        return true;
    }
    return false;
}

void PowerSupply::latchedBySecondGeneration(uint32_t data) {
    switch (m_version) {
        case 1:
            // The first word carries the low three bits of the positive index,
            // the second (bit 0 set) its top bit and the negative index.
            if ((data & 1) == 0) {
                m_positiveLow = static_cast<int>((data >> 3) & 7);
            } else {
                m_positiveIndex = m_positiveLow | static_cast<int>((data >> 1) & 1) << 3;
                m_negativeIndex = static_cast<int>((data >> 2) & 15);
            }
            break;
        case 2:
            if (data == 0x09 || data == 0x29) {
                m_range = data == 0x09 ? 1 : 0;
            } else if (data == 0x10) {
                m_positiveRange = m_range;
            } else if (data == 0x20) {
                m_negativeRange = m_range;
            }
            break;
        case 3: {
            // Bit 5 set addresses the data and latch lines (bits 3 and 4), clear
            // the clock line (bit 1).
            uint32_t clock = m_clockLine;
            uint32_t latch = m_latchLine;
            if ((data & 0x20) != 0) {
                m_dataLine = (data >> 3) & 1;
                latch = (data >> 4) & 1;
            } else {
                clock = (data >> 1) & 1;
            }
            if (clock && !m_clockLine) {
                m_shift = (m_shift << 1 | m_dataLine) & 0xFFFFFF;
            }
            if (latch && !m_latchLine) {
                wordLatched(m_shift);
            }
            m_clockLine = clock;
            m_latchLine = latch;
            break;
        }
        default:
            break;
    }
}

void PowerSupply::latchedByThirdGeneration(uint32_t data, uint32_t clock) {
    if (m_version == 2) {
        // Register 2 names the rail, bit 4 of register 3 the low range.
        const int range = (clock & 0x10) != 0 ? 0 : 1;
        if (data == 0x08) {
            m_positiveRange = range;
        } else if (data == 0x10) {
            m_negativeRange = range;
        }
        return;
    }
    if (m_version != 4 && m_version != 5) {
        return;
    }
    // Register 2: bit 2 serial data, bit 3 latch; register 3: bit 0 clock.
    const uint32_t clockLine = clock & 1;
    const uint32_t latchLine = (data >> 3) & 1;
    if (clockLine && !m_clockLine) {
        m_shift = (m_shift << 1 | ((data >> 2) & 1)) & 0xFFFF;
    }
    if (latchLine && !m_latchLine) {
        wordLatched(m_version == 4 ? m_shift & 0xFF : m_shift);
    }
    m_clockLine = clockLine;
    m_latchLine = latchLine;
}

void PowerSupply::wordLatched(uint32_t word) {
    m_latchedWord = word;
    ++m_latches;
    switch (m_version) {
        case 3:
            // Low byte and bits 16-19 the positive code, bits 8-15 and 20-23 the
            // negative one.
            m_positiveIndex = indexOf(kPositiveCodes3, ((word >> 8) & 0xF00) | (word & 0xFF));
            m_negativeIndex =
                indexOf(kNegativeCodes3, ((word >> 12) & 0xF00) | ((word >> 8) & 0xFF));
            break;
        case 4:
            m_positiveIndex = static_cast<int>(word & 0xF);
            m_negativeIndex = static_cast<int>((word >> 4) & 0xF);
            break;
        case 5:
            m_positiveIndex = indexOf(kPositiveCodes5, word & 0xFF);
            m_negativeIndex = indexOf(kNegativeCodes5, (word >> 8) & 0xFF);
            break;
        default:
            break;
    }
}

double PowerSupply::nominalPositive() const {
    switch (m_version) {
        case 1:
            return volts(kPositiveVolts12, m_positiveIndex);
        case 2:
            return m_positiveRange < 0 ? 0.0 : kPositiveRangeVolts[m_positiveRange];
        case 3:
            return volts(kPositiveVolts3, m_positiveIndex);
        case 4:
            return volts(kPositiveVolts4, m_positiveIndex);
        case 5:
            return volts(kPositiveVolts5, m_positiveIndex);
        default:
            return 0.0;
    }
}

double PowerSupply::nominalNegative() const {
    switch (m_version) {
        case 1:
            return volts(kNegativeVolts12, m_negativeIndex);
        case 2:
            return m_negativeRange < 0 ? 0.0 : kNegativeRangeVolts[m_negativeRange];
        case 3:
            return volts(kNegativeVolts3, m_negativeIndex);
        case 4:
            return volts(kNegativeVolts4, m_negativeIndex);
        case 5:
            return volts(kNegativeVolts5, m_negativeIndex);
        default:
            return 0.0;
    }
}

double PowerSupply::positiveVolts() const {
    return m_rails.positiveVolts.value_or(nominalPositive()) + m_rails.positiveOffset;
}

double PowerSupply::negativeVolts() const {
    return m_rails.negativeVolts.value_or(nominalNegative()) + m_rails.negativeOffset;
}

// The converter sees 0 to 5 V: the positive rail through a divider of k, the
// negative one through a divider of k against a 5 V reference.
uint32_t PowerSupply::reading(uint32_t channel) const {
    const double k = 39.0 / (m_version == 3 ? 1 : 3);
    double code = 0.0;
    if (channel == 0) {
        code = positiveVolts() / k * 255.0 / 5.0;
    } else if (channel == 1) {
        code = (5.0 - (5.0 - negativeVolts()) / k) * 255.0 / 5.0;
    }
    if (!(code > 0.0)) {
        return 0;
    }
    return static_cast<uint32_t>(std::lround(std::min(code, 255.0)));
}

}  // namespace vrk::board
