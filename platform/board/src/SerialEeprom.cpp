/*
 * Emulates a serial memory of 16-bit words driven through single bits of one local configuration
 * word: chip select, clock, data in and data out. localConfigWritten() follows chip select and
 * feeds the data-in bit of each rising clock to clockIn(). clockIn() is a state machine that walks
 * a start bit, two opcode bits and eight address bits, then takes sixteen data bits in or sends
 * sixteen bits out. readLocalConfig() merges the current data-out bit into the stored word. A
 * write is stored only when chip select drops after a complete write while writes are enabled, and
 * memory starts at 0xFFFF in every word.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/SerialEeprom.h>

#include <string>

namespace vrk::board {
namespace {

constexpr uint32_t kClock = 0x1000000;
constexpr uint32_t kChipSelect = 0x2000000;
constexpr uint32_t kDataIn = 0x4000000;
constexpr uint32_t kDataOut = 0x8000000;

constexpr uint32_t kRead = 2;
constexpr uint32_t kWrite = 1;
constexpr uint32_t kControl = 0;  // write enable and disable, told apart by the address

}  // namespace

// With writesLost set, completed writes go through the whole protocol but are discarded.
SerialEeprom::SerialEeprom(bool writesLost) : m_writesLost(writesLost) {
    m_words.fill(0xFFFF);
}

// Out-of-range addresses read 0, and setWord ignores them.
uint16_t SerialEeprom::word(int address) const {
    return address >= 0 && address < kWords ? m_words[address] : 0;
}

void SerialEeprom::setWord(int address, uint16_t value) {
    if (address >= 0 && address < kWords) {
        m_words[address] = value;
    }
}

bool SerialEeprom::readLocalConfig(BoardState& state, uint32_t, uint32_t& value) {
    // The data-out line is an input of the bridge: what the driver wrote
    // into that bit does not show.
    const auto stored = state.localConfig.find(kCntrl);
    value = (stored == state.localConfig.end() ? 0 : stored->second) & ~kDataOut;
    if (m_dataOut != 0) {
        value |= kDataOut;
    }
    return true;
}

void SerialEeprom::localConfigWritten(BoardState& state, uint32_t, uint32_t value,
                                      uint32_t previous) {
    // Dropping chip select ends the transaction; whether a write is kept is decided in
    // deselected().
    if ((value & kChipSelect) == 0) {
        if (m_selected) {
            deselected(state);
        }
        return;
    }
    // Each new selection restarts at the start-bit phase, so a transaction cannot carry over from
    // an earlier one.
    if (!m_selected) {
        m_selected = true;
        m_phase = Phase::Start;
        m_dataOut = 0;
    }
    if (rose(value, previous, kClock)) {
        clockIn(state, (value & kDataIn) != 0 ? 1 : 0);
    }
}

void SerialEeprom::clockIn(BoardState& state, uint32_t bit) {
    switch (m_phase) {
        case Phase::Start:
            // Zeros before the start bit are ignored.
            if (bit != 0) {
                m_phase = Phase::Opcode;
                m_bits = 0;
                m_opcode = 0;
            }
            break;
        case Phase::Opcode:
            m_opcode = m_opcode << 1 | bit;
            // Two opcode bits, first bit high. For example, bits 1 then 0 give 2, a read.
            if (++m_bits == 2) {
                m_phase = Phase::Address;
                m_bits = 0;
                m_address = 0;
            }
            break;
        case Phase::Address:
            m_address = m_address << 1 | bit;
            // For example, address bits 1,1,0,0,0,0,0,0 give 0xC0.
            if (++m_bits == 8) {
                addressComplete(state);
            }
            break;
        case Phase::Data:
            m_data = m_data << 1 | bit;
            // Once sixteen bits are in, further clocks are ignored until chip select drops.
            if (++m_bits == 16) {
                m_phase = Phase::Done;
            }
            break;
        case Phase::Output:
            // Each clock presents the next bit, most significant first, starting with bit 15;
            // after the sixteenth bit, data out stays 0.
            m_dataOut = m_bits > 0 ? (m_data >> --m_bits) & 1 : 0;
            break;
        case Phase::Done:
            break;
    }
}

void SerialEeprom::addressComplete(BoardState& state) {
    m_bits = 0;
    switch (m_opcode) {
        case kRead:
            // The address is masked with kWords - 1 before indexing the words.
            m_data = m_words[m_address & (kWords - 1)];
            m_bits = 16;
            m_dataOut = 0;  // the dummy bit before the data
            m_phase = Phase::Output;
            break;
        case kWrite:
            m_data = 0;
            m_phase = Phase::Data;
            break;
        case kControl:
            // The top two address bits choose the control command: 3 enables writes and 0 disables
            // them. For example, address 0xC0 gives 3. Values 1 and 2 are reported, not carried
            // out.
            if ((m_address >> 6) == 3) {
                m_writeEnabled = true;
            } else if ((m_address >> 6) == 0) {
                m_writeEnabled = false;
            } else {
                state.recordAnomaly("EEPROM erase-all or write-all command");
            }
            m_phase = Phase::Done;
            break;
        default:
            // The only opcode left here is 3.
            state.recordAnomaly("EEPROM erase command");
            m_phase = Phase::Done;
            break;
    }
}

// A write's programming cycle starts when chip select falls after its last
// data bit.
void SerialEeprom::deselected(BoardState& state) {
    m_selected = false;
    m_dataOut = 0;
    // A transaction that is not a finished write just resets. A write dropped during its data
    // phase also reports how many data bits had arrived.
    if (m_opcode != kWrite || m_phase != Phase::Done) {
        if (m_opcode == kWrite && m_phase == Phase::Data) {
            state.recordAnomaly("EEPROM write cut short after " + std::to_string(m_bits) +
                                " data bits");
        }
        m_phase = Phase::Start;
        return;
    }
    m_phase = Phase::Start;
    // Refused writes are counted and reported, and memory is left unchanged.
    if (!m_writeEnabled) {
        ++m_refused;
        state.recordAnomaly("EEPROM write without write enable");
    } else if (!m_writesLost) {
        m_words[m_address & (kWords - 1)] = static_cast<uint16_t>(m_data);
        ++m_stored;
    }
}

}  // namespace vrk::board
