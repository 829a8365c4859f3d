/*
 * Models DDR phase calibration: commands reset or step a clock manager's phase, status reads show
 * lock and step-done only after config.statusReads delayed reads, and test-pattern words come back
 * intact only while the phase lies inside a good window. The second generation drives memory 0
 * through register 2 and reads every answer back from it; the third uses separate command, status
 * and data registers for memory 0 and memory 1, and reads memory 1 from two sides with their own
 * read positions. A word is produced by the write that asks for it and held until read.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/DdrPhaseModel.h>

namespace vrk::board {
namespace {

constexpr uint32_t kReset = 0x01;
constexpr uint32_t kUp = 0x02;
constexpr uint32_t kStep = 0x04;
constexpr uint32_t kReadEnable = 0x08;
constexpr uint32_t kCountQuery = 0x10;
constexpr uint32_t kReadWord = 0x20;
constexpr uint32_t kStart = 0x40;

constexpr uint32_t kLocked = 0x10;
constexpr uint32_t kStepDone = 0x01;
constexpr uint32_t kWordsReady = 0x0F;

// Pattern numbers by the code of the test-pattern generator.
int secondGenerationPattern(uint32_t code) {
    // Only bits 4 and 7 count: code 0x80 leaves 0x80 and gives pattern 7.
    switch (code & 0x90) {
        case 0x10:
            return 4;
        case 0x90:
            return 5;
        case 0x00:
            return 6;
        default:
            return 7;
    }
}

int thirdGenerationPattern(uint32_t code) {
    // Only bits 2 to 4 count; 0x08 and 0x0C fall to pattern 0.
    switch (code & 0x1C) {
        case 0x04:
            return 1;
        case 0x00:
            return 2;
        case 0x18:
            return 4;
        case 0x1C:
            return 5;
        case 0x10:
            return 6;
        case 0x14:
            return 7;
        default:
            return 0;
    }
}

}  // namespace

DdrPhaseModel::DdrPhaseModel(const BoardConfig& config) : m_config(config) {
    for (int memory = 0; memory < 2; ++memory) {
        // Both memories' windows are copied even on the second generation, which uses channel 0
        // only.
        m_channels[memory].windows = config.ddrWindows[memory];
    }
}

void DdrPhaseModel::claim(BoardMap& map, int generation) {
    if (generation != 3) {
        map.claimRegister(*this, {0, 0, 2}, BoardMap::ReadWrite);
        map.claimRegister(*this, {0, 0, 13}, BoardMap::Write);
        return;
    }
    for (const RegisterKey key :
         {RegisterKey{0, 2, 1}, RegisterKey{0, 2, 2}, RegisterKey{0, 2, 5}, RegisterKey{2, 6, 1},
          RegisterKey{2, 6, 6}, RegisterKey{1, 0, 10}}) {
        map.claimRegister(*this, key, BoardMap::Write);
    }
    for (const RegisterKey key :
         {RegisterKey{0, 1, 8}, RegisterKey{0, 1, 9}, RegisterKey{0, 1, 10}, RegisterKey{0, 1, 11},
          RegisterKey{2, 6, 7}, RegisterKey{2, 6, 8}, RegisterKey{2, 6, 9}, RegisterKey{1, 0, 6},
          RegisterKey{1, 0, 7}, RegisterKey{1, 0, 8}}) {
        map.claimRegister(*this, key, BoardMap::Read);
    }
}

uint32_t DdrPhaseModel::expectedWord(int memory, int pattern, int index) {
    static constexpr uint32_t kPatterns[2][4] = {{0x55, 0xF0, 0xAA, 0x0F},
                                                 {0xAA, 0x1F0, 0x55, 0x1F}};
    if (pattern == 4 || pattern == 5) {
        // Patterns 4 and 5 cycle four words per memory (memory 1, index 5 gives 0x1F0); every
        // other pattern counts 0 to 31, so index 33 gives 1.
        return kPatterns[memory][index % 4];
    }
    return static_cast<uint32_t>(index % 32);
}

uint32_t DdrPhaseModel::nextWord(Channel& channel, int side, int memory) {
    // The side's read position advances whether or not the phase is good.
    const uint32_t word = expectedWord(memory, channel.pattern, channel.readIndex[side]++);
    for (const PhaseWindow& window : channel.windows) {
        if (channel.phase >= window.first && channel.phase <= window.last) {
            return word;
        }
    }
    // Outside every window, including when there are none, bit 0 is flipped: 0x55 at phase 71 with
    // window 30 to 70 reads 0x54.
    return word ^ 0x01;
}

void DdrPhaseModel::command(Channel& channel, uint32_t value, uint32_t previous) {
    // A reset and a step in one write apply in this order, so the phase ends at 1 or -1.
    if (rose(value, previous, kReset)) {
        channel.phase = 0;
        ++channel.resets;
        channel.lockReadsLeft = m_config.statusReads;
        m_answer = m_config.faults.dcmNeverLocks ? 0 : kLocked;
    }
    if (rose(value, previous, kStep)) {
        // Bit 1 chooses up or down; the phase is not bounded and can go negative.
        channel.phase += (value & kUp) != 0 ? 1 : -1;
        ++channel.stepsMoved;
        channel.stepReadsLeft = m_config.statusReads;
        // The second generation's answer shows lock and step done at once; only the third
        // generation's status reads are delayed.
        m_answer = (m_config.faults.dcmNeverLocks ? 0 : kLocked) |
                   (m_config.faults.phaseStepNeverDone ? 0 : kStepDone);
    }
}

uint32_t DdrPhaseModel::status(Channel& channel) {
    uint32_t value = 0;
    // Each counter delays its own bit: with statusReads 2, the first two reads after a reset lack
    // the lock bit and the third has it.
    if (channel.lockReadsLeft > 0) {
        --channel.lockReadsLeft;
    } else if (!m_config.faults.dcmNeverLocks) {
        value |= kLocked;
    }
    if (channel.stepReadsLeft > 0) {
        --channel.stepReadsLeft;
    } else if (!m_config.faults.phaseStepNeverDone) {
        value |= kStepDone;
    }
    return value;
}

void DdrPhaseModel::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                    uint32_t previous) {
    if (!state.thirdGeneration()) {
        Channel& channel = m_channels[0];
        if (key.reg == 13) {
            channel.pattern = secondGenerationPattern(value);
        } else if (key.reg == 2) {
            command(channel, value, previous);
            if (rose(value, previous, kStart)) {
                channel.readIndex[0] = 0;
            }
            // Runs after command, so a write that both steps and reads a word leaves the word, not
            // the step's status, as the answer.
            if ((value & kReadEnable) != 0 && rose(value, previous, kReadWord)) {
                m_answer = nextWord(channel, 0, 0);
            } else if ((value & kReadEnable) == 0 && rose(value, previous, kCountQuery)) {
                // The count query reports 0x0F words ready, with lock unless the clock manager
                // never locks.
                m_answer = (m_config.faults.dcmNeverLocks ? 0 : kLocked) | kWordsReady;
            }
        }
        return;
    }
    if (key.is(2, 6, 1)) {
        m_channels[0].pattern = thirdGenerationPattern(value);
    } else if (key.is(0, 2, 1)) {
        Channel& channel = m_channels[0];
        command(channel, value, previous);
        if (rose(value, previous, kStart)) {
            channel.readIndex[0] = 0;
        }
        if (rose(value, previous, kReadWord)) {
            m_dataWord = nextWord(channel, 0, 0);
        }
    } else if (key.is(0, 2, 2)) {
        Channel& channel = m_channels[1];
        command(channel, value, previous);
        // A value with bits 0 to 2 clear carries a pattern instead of a command: 0x20 selects
        // pattern 4.
        if (value != 0 && (value & 0x07) == 0) {
            channel.pattern = static_cast<int>(value >> 3);
        }
    } else if (key.is(0, 2, 5) && rose(value, previous, 0x80)) {
        m_channels[1].readIndex[0] = 0;
        m_channels[1].readIndex[1] = 0;
    } else if (key.is(2, 6, 6) && rose(value, previous, 0x01)) {
        m_sideWord[0] = nextWord(m_channels[1], 0, 1);
    } else if (key.is(1, 0, 10) && rose(value, previous, 0x01)) {
        m_sideWord[1] = nextWord(m_channels[1], 1, 1);
    }
}

bool DdrPhaseModel::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    if (!state.thirdGeneration()) {
        if (key.reg != 2) {
            return false;
        }
        // The answer stays until the next write of register 2 replaces it, so repeated reads give
        // the same value.
        value = m_answer;
        return true;
    }
    if (key.is(0, 1, 8)) {
        value = status(m_channels[0]);
    } else if (key.is(0, 1, 11)) {
        value = status(m_channels[1]);
    } else if (key.is(0, 1, 9) || key.is(2, 6, 9) || key.is(1, 0, 8)) {
        value = kWordsReady;
    } else if (key.is(0, 1, 10)) {
        value = m_dataWord;
    } else if (key.is(2, 6, 8)) {
        // The high read is shifted but not masked, so a side word of 0x1F0 reads 0x01 here and
        // 0xF0 from the low register.
        value = m_sideWord[0] >> 8;
    } else if (key.is(2, 6, 7)) {
        value = m_sideWord[0] & 0xFF;
    } else if (key.is(1, 0, 7)) {
        value = m_sideWord[1] >> 8;
    } else if (key.is(1, 0, 6)) {
        value = m_sideWord[1] & 0xFF;
    } else {
        return false;
    }
    return true;
}

}  // namespace vrk::board
