/*
 * Models configuration of the board's five FPGAs. Toggling a program bit in the control word
 * resets that FPGA, and if it was the only bit that rose, routes the following serial config data
 * to it. Bits are shifted into bytes; once the length read from the image head is reached,
 * finish() checks the image against the board generation and the FPGA's program bit. Register
 * reads owned by an unconfigured FPGA are gated through answers(). The claimed registers report
 * the transmit master's firmware id or, on third-generation boards, the receive FPGA's status.
 */
#include <vrk_board/BitstreamImage.h>
#include <vrk_board/BoardMap.h>
#include <vrk_board/FpgaConfiguration.h>

#include <string>

namespace vrk::board {
namespace {

// The control-word bit of each FPGA, indexed by the Fpga value; fpgaName() uses the same order.
constexpr uint32_t kProgramBits[] = {1, 4, 8, 16, 32};

const char* fpgaName(int fpga) {
    static const char* const names[] = {"PCI interface", "transmit master", "transmit slave",
                                        "receive", "pre-processor"};
    return names[fpga];
}

}  // namespace

FpgaConfiguration::FpgaConfiguration(const BoardConfig& config) {
    // All FPGAs start configured, or all unconfigured, as the board config says.
    for (auto& fpga : m_fpgas) {
        fpga.configured = config.fpgasConfigured;
    }
    // What a board that came up configured reports for its transmit master.
    m_fpgas[TxMaster].firmwareId = config.generation == 3 ? 3 : 2;
}

void FpgaConfiguration::claim(BoardMap& map, int generation) {
    map.claimControlWord(*this);
    map.claimConfigData(*this);
    map.gateRegisters(*this);
    // Third-generation boards claim a firmware id register in bank 1 and the receive status at
    // (2,3,13); earlier boards claim register 7 for the firmware id.
    if (generation == 3) {
        map.claimRegister(*this, {1, 0, 4}, BoardMap::Read);
        map.claimRegister(*this, {2, 3, 13}, BoardMap::Read);
    } else {
        map.claimRegister(*this, {0, 0, 7}, BoardMap::Read);
    }
}

uint32_t FpgaConfiguration::programBit(Fpga fpga) {
    return kProgramBits[fpga];
}

void FpgaConfiguration::controlWordWritten(BoardState&, uint32_t value, uint32_t previous) {
    int rising = 0;
    int risen = -1;
    for (int i = 0; i < FpgaCount; ++i) {
        const uint32_t bit = kProgramBits[i];
        State& fpga = m_fpgas[i];
        // Either edge of a program bit clears that FPGA's configuration and drops any partial
        // image; only a rising edge starts a new one and is counted.
        const bool fell = (previous & bit) != 0 && (value & bit) == 0;
        const bool rose = (previous & bit) == 0 && (value & bit) != 0;
        if (fell || rose) {
            fpga.configured = false;
            fpga.received.clear();
            fpga.complete = false;
            if (m_receiving == i) {
                m_receiving = -1;
            }
        }
        if (rose) {
            ++fpga.configurations;
            ++rising;
            risen = i;
        }
    }
    // Data goes to the one FPGA whose program bit rose; several rising at
    // once are only cleared.
    if (rising == 1) {
        // The shift register restarts, so the first bit after the edge begins a byte.
        m_receiving = risen;
        m_shift = 0;
        m_bits = 0;
    } else if (rising > 1) {
        m_receiving = -1;
    }
}

void FpgaConfiguration::configDataWritten(BoardState& state, uint32_t bit) {
    if (m_receiving < 0) {
        return;
    }
    // Bits arrive most significant first and the eighth completes a byte: bits 1,0,1,0,0,1,0,1
    // give 0xA5.
    m_shift = (m_shift << 1 | (bit & 1)) & 0xFF;
    if (++m_bits < 8) {
        return;
    }
    m_bits = 0;
    State& fpga = m_fpgas[m_receiving];
    if (fpga.complete) {
        return;  // bytes after a whole image are padding
    }
    fpga.received.push_back(static_cast<uint8_t>(m_shift));
    // A head whose expected length is zero is not an image; the FPGA is marked complete so the
    // rest of the stream is ignored.
    if (fpga.received.size() == BitstreamImage::kHeadBytes &&
        BitstreamImage::expectedLength(fpga.received) == 0) {
        state.recordAnomaly(std::string("the ") + fpgaName(m_receiving) +
                            " FPGA was sent something that is not a bitstream image");
        fpga.complete = true;
        return;
    }
    const size_t expected = BitstreamImage::expectedLength(fpga.received);
    if (expected != 0 && fpga.received.size() == expected) {
        finish(state, fpga, static_cast<Fpga>(m_receiving));
    }
}

// A damaged image, or one made for another generation or program bit, leaves the FPGA
// unconfigured; the buffer is released in every case.
void FpgaConfiguration::finish(BoardState& state, State& fpga, Fpga kind) {
    fpga.complete = true;
    BitstreamImage image;
    if (!BitstreamImage::parse(fpga.received, image)) {
        state.recordAnomaly(std::string("the ") + fpgaName(kind) +
                            " FPGA received a damaged bitstream image");
    } else if (image.generation != state.config.generation ||
               image.programBit != static_cast<int>(kProgramBits[kind])) {
        state.recordAnomaly(std::string("the ") + fpgaName(kind) +
                            " FPGA received an image for another FPGA or board");
    } else {
        fpga.configured = true;
        fpga.firmwareId = image.firmwareId;
    }
    fpga.received.clear();
    fpga.received.shrink_to_fit();
}

// On earlier boards the owner follows the register number, on third-generation ones the bank and
// sub-bank; anything unmatched belongs to the PCI interface FPGA.
FpgaConfiguration::Fpga FpgaConfiguration::owner(const BoardState& state, RegisterKey key) const {
    if (!state.thirdGeneration()) {
        switch (key.reg) {
            case 4:
            case 5:
            case 7:
            case 0x40004:
            case 0x40005:
                return TxMaster;
            case 8:
            case 9:
            case 10:
                return Prepro;
            default:
                return Pci;
        }
    }
    if (key.bank == 1) {
        return TxMaster;
    }
    if (key.bank == 2 && (key.sub == 0 || key.sub == 1 || key.is(2, 3, 13))) {
        return Prepro;
    }
    if (key.bank == 2 && key.sub == 3) {
        return Receive;
    }
    return Pci;
}

bool FpgaConfiguration::answers(const BoardState& state, RegisterKey key) const {
    return m_fpgas[owner(state, key)].configured;
}

bool FpgaConfiguration::readRegister(BoardState& state, RegisterKey key, uint32_t& value) {
    if (state.thirdGeneration() && key.is(2, 3, 13)) {
        // A high nibble of 0xF0 shows the receive FPGA configured, and the low nibble echoes the
        // last write: a last write of 0x05 reads 0xF5 once it is configured.
        value = (m_fpgas[Receive].configured ? 0xF0 : 0) | (state.lastWritten(key) & 0x0F);
    } else {
        // Every other claimed register reads the transmit master's firmware id, four bits wide.
        value = static_cast<uint32_t>(m_fpgas[TxMaster].firmwareId) & 0x0F;
    }
    return true;
}

}  // namespace vrk::board
