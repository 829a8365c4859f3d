/*
 * Models a motor controller that the driver reaches through FPGA registers. claim() takes the
 * register keys for the board's generation. registerWritten() decodes strobed commands and control
 * bits into enable state, automatic mode and a position kept between 0 and the configured travel.
 * readRegister() answers status, temperature and control reads. Every access is offered to the
 * embedded memory port first, because that port shares the control register. After a move, status
 * A reports busy for a configured number of reads, so a caller polling it sees busy clear only
 * after those reads.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/MotorController.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vrk::board {
namespace {

// kCommandStrobe is tested on the command register, and kStop and kLoad on the control register,
// so kCommandStrobe and kStop can share a value without clashing.
constexpr uint32_t kCommandStrobe = 0x40;
constexpr uint32_t kStop = 0x40;
constexpr uint32_t kLoad = 0x01;
// A load becomes automatic mode only when both of these bits are set; one bit alone counts as a
// parameter load.
constexpr uint32_t kAutomatic = 0x30;
// In a step word, bit 7 gives the direction and bits 0 to 5 the count, so one move is at most 63
// steps.
constexpr uint32_t kForward = 0x80;
constexpr uint32_t kStepCount = 0x3F;

// Status A: bit 0 busy, bit 3 away from the home switch, bits 4 to 6 the
// limit switches.
constexpr uint32_t kBusy = 0x01;
constexpr uint32_t kAwayFromHome = 0x08;

}  // namespace

MotorController::MotorController(const MotorConfig& config, bool neverReady)
    : m_config(config), m_neverReady(neverReady), m_position(config.startPosition) {}

// On generation 3 the registers are bank 2 sub-registers; every other generation uses flat bank 0
// keys. Step words and table-length bytes are not claimed: writes to them are still stored by the
// board, and this class fetches them later through lastWritten().
void MotorController::claim(BoardMap& map, int generation) {
    if (generation == 3) {
        map.claimRegister(*this, {2, 4, 1}, BoardMap::Write);
        map.claimRegister(*this, {2, 4, 2}, BoardMap::Read);
        map.claimRegister(*this, {2, 4, 4}, BoardMap::Read);
        map.claimRegister(*this, {2, 4, 5}, BoardMap::Write);
        map.claimRegister(*this, {2, 4, 6}, BoardMap::Read);
        map.claimRegister(*this, {2, 4, 8}, BoardMap::Read);
        map.claimRegister(*this, {2, 7, 1}, BoardMap::Write);
    } else {
        map.claimRegister(*this, {0, 0, 0x40008}, BoardMap::ReadWrite);
        map.claimRegister(*this, {0, 0, 0x40009}, BoardMap::Read);
        map.claimRegister(*this, {0, 0, 0x4000A}, BoardMap::ReadWrite);
        map.claimRegister(*this, {0, 0, 0x4000D}, BoardMap::ReadWrite);
    }
}

// The home test allows one step of slack: with home at 10, positions 9 to 11 count as home and 12
// does not.
bool MotorController::atHome() const {
    return std::abs(m_position - m_config.homePosition) <= 1;
}

void MotorController::registerWritten(BoardState& state, RegisterKey key, uint32_t value,
                                      uint32_t previous) {
    // The memory port sees every write first, so a control-register write can both store a memory
    // byte and act as a control command.
    m_memory.registerWritten(state, key, value, previous);
    if (state.thirdGeneration()) {
        if (key.is(2, 4, 1) && rose(value, previous, kCommandStrobe)) {
            // The step word is taken from the last write to {2, 4, 3}, so it must be written
            // before the strobe.
            command(state, value, state.lastWritten({2, 4, 3}));
        } else if (key.is(2, 4, 5)) {
            control(value, previous);
        } else if (key.is(2, 7, 1) && rose(value, previous, 0x01)) {
            // The table length is built from two bytes, high from {2, 7, 10} and low from {2, 4,
            // 9}. For example, 0x01 and 0x20 give 0x0120, or 288.
            m_tableLength =
                (state.lastWritten({2, 7, 10}) & 0xFF) << 8 | (state.lastWritten({2, 4, 9}) & 0xFF);
        }
        return;
    }
    if (key.is(0, 0, 0x40008) && rose(value, previous, kCommandStrobe)) {
        // Here the step word is the last value written to the register whose reads return the
        // temperature.
        command(state, value, state.lastWritten({0, 0, 0x40009}));
    } else if (key.is(0, 0, 0x4000A)) {
        control(value, previous);
    } else if (key.is(0, 0, 0x4000D)) {
        // The whole written value becomes the table length; nothing is masked.
        m_tableLength = value;
    }
}

// Commands by their low four bits: 2 disable, 6 enable, 3 (second
// generation) or 7 (third) move, 11 status.
void MotorController::command(BoardState& state, uint32_t value, uint32_t stepWord) {
    switch (value & 0x0F) {
        case 0x02:
            m_enabled = false;
            m_automatic = false;
            break;
        case 0x06:
            m_enabled = true;
            break;
        case 0x03:
        case 0x07: {
            // A move while disabled leaves the position, the move counters and the busy count
            // unchanged.
            if (!m_enabled) {
                state.recordAnomaly("motor moved while disabled");
                break;
            }
            const int steps = static_cast<int>(stepWord & kStepCount);
            if ((stepWord & kForward) != 0) {
                // The position is clamped to the travel. For example, at position 60 with travel
                // 64, step word 0x8A asks for 10 steps forward, and min(70, 64) leaves the
                // position at 64.
                m_position = std::min(m_position + steps, m_config.travel);
                ++m_forwardMoves;
            } else {
                m_position = std::max(m_position - steps, 0);
                ++m_backwardMoves;
            }
            // Each move restarts the busy countdown that statusA() works off.
            m_busyReads = m_config.busyReads;
            break;
        }
        case 0x0B:
            break;
        default:
            // The anomaly text gives the whole written value in decimal, not just its low four
            // bits.
            state.recordAnomaly("unknown motor command " + std::to_string(value));
            break;
    }
}

void MotorController::control(uint32_t value, uint32_t previous) {
    // Stop is tested before load. A single write that raises both bits with 0x30 set therefore
    // ends in automatic mode.
    if (rose(value, previous, kStop)) {
        m_automatic = false;
    }
    if (rose(value, previous, kLoad)) {
        if ((value & kAutomatic) == kAutomatic) {
            m_automatic = true;
        } else {
            ++m_parameterLoads;
        }
    }
}

uint32_t MotorController::statusA() {
    // The three switch bits shift into bits 4 to 6; for example, switches 5 give 0x50.
    uint32_t status = (m_config.switches & 7) << 4;
    if (!atHome()) {
        status |= kAwayFromHome;
    }
    // With m_neverReady set, busy is always reported and the countdown is left untouched.
    if (m_neverReady) {
        status |= kBusy;
    } else if (m_busyReads > 0) {
        status |= kBusy;
        --m_busyReads;
    }
    return status;
}

// Returning false hands the read back to the board, which then answers with the last written
// value.
bool MotorController::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    if (m_memory.readRegister(state, key, value)) {
        return true;
    }
    const bool third = state.thirdGeneration();
    if (third ? key.is(2, 4, 2) : key.is(0, 0, 0x40008)) {
        value = statusA();
    } else if (third ? key.is(2, 4, 6) : key.is(0, 0, 0x4000A)) {
        value = 0;
    } else if (third ? key.is(2, 4, 4) : key.is(0, 0, 0x40009)) {
        value = static_cast<uint32_t>(m_config.temperature) & 0xFF;
    } else {
        return false;
    }
    return true;
}

}  // namespace vrk::board
