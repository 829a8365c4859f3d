/*
 * Decodes a bit-banged serial stream to the VCA chips through one third-generation register. While
 * any active-low select line is low, the data bit is sampled on each rising clock edge. When all
 * selects go high, the bits are packed into a frame and appended for every chip selected during
 * the transfer, or the transfer is counted broken if it had the wrong number of bits.
 */
#include <vrk_board/BoardMap.h>
#include <vrk_board/VcaChips.h>

namespace vrk::board {
namespace {

constexpr uint32_t kClock = 0x01;
constexpr uint32_t kData = 0x02;
constexpr int kSelectShift = 2;
constexpr uint32_t kSelects = 0x3C;

}  // namespace

void VcaChips::claim(BoardMap& map, int generation) {
    if (generation == 3) {
        map.claimRegister(*this, {2, 3, 5}, BoardMap::Write);
    }
}

void VcaChips::registerWritten(BoardState&, RegisterKey, uint32_t value, uint32_t previous) {
    // Selects are active low in bits 2 to 5, so they are inverted into a four-bit mask: value 0x38
    // gives mask 1, chip 0.
    const uint32_t selected = ~(value & kSelects) >> kSelectShift & 0x0F;
    if (selected == 0) {
        // A deselect with no earlier select or no clocked bits only resets.
        if (m_selected != 0 && !m_bits.empty()) {
            if (m_bits.size() == 8 * kFrameBytes) {
                Frame frame{};
                for (size_t i = 0; i < m_bits.size(); ++i) {
                    // Bit i goes to byte i / 8 at position i % 8, so the first bit clocked is the
                    // low bit of byte 0.
                    frame[i / 8] |= static_cast<uint8_t>(m_bits[i] << (i % 8));
                }
                for (int chip = 0; chip < kChips; ++chip) {
                    if ((m_selected >> chip & 1) != 0) {
                        m_frames[chip].push_back(frame);
                    }
                }
            } else {
                ++m_broken;
            }
        }
        m_selected = 0;
        m_bits.clear();
        return;
    }
    // Selections accumulate, so every chip selected at any point in the transfer receives the
    // frame.
    m_selected |= selected;
    if (rose(value, previous, kClock)) {
        m_bits.push_back((value & kData) != 0 ? 1 : 0);
    }
}

}  // namespace vrk::board
