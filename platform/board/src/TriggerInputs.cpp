/*
 * Simulates the footswitch trigger: a press while enabled sets a pending interrupt that shows in
 * the bridge's interrupt status register. Writes to the claimed control register acknowledge it on
 * a rising edge, count print pulses, and set the footswitch enable from the written level. Bit
 * positions differ between generations.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/TriggerInputs.h>

namespace vrk::board {
namespace {

// Interrupt-active bit in the bridge's interrupt control and status register.
constexpr uint32_t kInterruptActive = 0x8000;

struct SignalBits {
    uint32_t acknowledge;
    uint32_t footswitch;
    uint32_t print;
};

// Bit masks for acknowledge, footswitch enable and print, written to register 15 on the second
// generation and to bank 0 register 5 on the third.
constexpr SignalBits kSecondGeneration{0x1000, 0x800, 0x400};
constexpr SignalBits kThirdGeneration{0x10, 0x08, 0x04};

}  // namespace

void TriggerInputs::claim(BoardMap& map, int generation) {
    map.claimLocalConfig(*this, kIntcsr, BoardMap::Read);
    map.claimRegister(*this, generation == 3 ? RegisterKey{0, 0, 5} : RegisterKey{0, 0, 15},
                      BoardMap::Write);
}

void TriggerInputs::pressFootswitch() {
    // A press while disabled is lost, not queued.
    if (m_footswitchEnabled) {
        m_pending = true;
    }
}

bool TriggerInputs::readLocalConfig(BoardState& state, uint32_t, uint32_t& value) {
    const auto stored = state.localConfig.find(kIntcsr);
    // A missing stored value reads as 0, and the active bit written there never shows: it is
    // replaced by the pending flag.
    value = (stored == state.localConfig.end() ? 0 : stored->second) & ~kInterruptActive;
    if (m_pending) {
        value |= kInterruptActive;
    }
    return true;
}

void TriggerInputs::registerWritten(BoardState& state, RegisterKey, uint32_t value,
                                    uint32_t previous) {
    const SignalBits& bits = state.thirdGeneration() ? kThirdGeneration : kSecondGeneration;
    // Only a rising edge acknowledges, so holding the bit high does not clear later presses.
    if (rose(value, previous, bits.acknowledge)) {
        m_pending = false;
        ++m_acknowledgements;
    }
    if (rose(value, previous, bits.print)) {
        ++m_printPulses;
    }
    // Enable follows the level on every write, so a write that leaves the bit clear stops presses
    // from counting.
    m_footswitchEnabled = (value & bits.footswitch) != 0;
}

}  // namespace vrk::board
