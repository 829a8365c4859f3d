/*
 * Records which area answers reads and which answers writes of each address: bridge registers,
 * window select words, FPGA registers by bank, sub-register and number, FPGA registers claimed in
 * every bank, board register 0 and the configuration data port. Areas claim during construction,
 * and any overlap in the same direction aborts the process, so each address has at most one reader
 * and one writer. At access time a register's own claim is looked up first, then the every-bank
 * claim for its number. describe prints the whole map as a padded table.
 */
#include <vrk_board/BoardArea.h>
#include <vrk_board/BoardMap.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vrk::board {
namespace {

std::string hex(uint32_t value) {
    // The longest text, "0xFFFFFFFF", is 10 characters plus the terminator, so 16 bytes is enough.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string registerName(RegisterKey key) {
    return "FPGA register (" + std::to_string(key.bank) + ", " + std::to_string(key.sub) + ", " +
           hex(key.reg) + ")";
}

std::string everyBankName(uint32_t reg) {
    return "FPGA register " + hex(reg) + " in every bank";
}

// A board whose areas overlap would answer an access from whichever area
// came first; it is not built.
[[noreturn]] void refuse(const std::string& address, const BoardArea& first,
                         const BoardArea& second) {
    std::fprintf(stderr, "simulated board: %s claimed by both the %s and the %s\n", address.c_str(),
                 first.name(), second.name());
    // Aborts rather than throwing, so a conflicting map stops the test run immediately.
    std::abort();
}

// One line of the map: the address, then what answers a read and a write.
void describeLine(std::string& text, std::string address, std::string reader,
                  const std::string& writer) {
    // Pads the address to 40 columns and the reader to 22; a longer text still gets one trailing
    // space, so the columns never run together.
    address.resize(std::max<size_t>(40, address.size() + 1), ' ');
    reader.resize(std::max<size_t>(22, reader.size() + 1), ' ');
    text += address + reader + writer + "\n";
}

void describeLine(std::string& text, const std::string& address, const BoardArea* reader,
                  const BoardArea* writer) {
    describeLine(text, address, reader != nullptr ? reader->name() : "-",
                 writer != nullptr ? writer->name() : "-");
}

}  // namespace

// Reads and writes are checked apart, so one area may claim the read of an address and another its
// write.
void BoardMap::claim(Claims& claims, BoardArea& area, Access access, const std::string& address) {
    if ((access & Read) != 0) {
        if (claims.reader != nullptr) {
            refuse(address + " (read)", *claims.reader, area);
        }
        claims.reader = &area;
    }
    if ((access & Write) != 0) {
        if (claims.writer != nullptr) {
            refuse(address + " (write)", *claims.writer, area);
        }
        claims.writer = &area;
    }
}

BoardArea* BoardMap::answer(const Claims& claims, Access access) {
    // Any access other than Read, ReadWrite included, gets the writer.
    return access == Read ? claims.reader : claims.writer;
}

void BoardMap::claimLocalConfig(BoardArea& area, uint32_t offset, Access access) {
    claim(m_localConfig[offset], area, access, "bridge register " + hex(offset));
}

void BoardMap::claimWindow(BoardArea& area, uint32_t select, Access access) {
    claim(m_windows[select], area, access, "window under select word " + hex(select));
}

void BoardMap::claimRegister(BoardArea& area, RegisterKey key, Access access) {
    const auto everyBank = m_everyBank.find(key.reg);
    if (everyBank != m_everyBank.end()) {
        // The claim in every bank takes this one's place in the check.
        Claims both = everyBank->second;
        // The copy is checked and then dropped, so the every-bank entry is unchanged; a register
        // claim therefore conflicts with an every-bank claim of the same number in the same
        // direction.
        claim(both, area, access, registerName(key));
    }
    claim(m_registers[key.packed()], area, access, registerName(key));
}

void BoardMap::claimRegisterInEveryBank(BoardArea& area, uint32_t reg, Access access) {
    // The low 32 bits of a packed key are the register number, so this finds that number's claims
    // in every bank and sub-register.
    for (const auto& [packed, claims] : m_registers) {
        if (static_cast<uint32_t>(packed) == reg) {
            Claims both = claims;
            claim(both, area, access, everyBankName(reg));
        }
    }
    claim(m_everyBank[reg], area, access, everyBankName(reg));
}

void BoardMap::claimControlWord(BoardArea& area) {
    claim(m_controlWord, area, Write, "board register 0");
}

void BoardMap::claimConfigData(BoardArea& area) {
    claim(m_configData, area, Write, "configuration data port");
}

void BoardMap::gateRegisters(FpgaConfiguration& fpgas) {
    m_gate = &fpgas;
}

BoardArea* BoardMap::localConfig(uint32_t offset, Access access) const {
    const auto found = m_localConfig.find(offset);
    return found == m_localConfig.end() ? nullptr : answer(found->second, access);
}

BoardArea* BoardMap::window(uint32_t select, Access access) const {
    const auto found = m_windows.find(select);
    return found == m_windows.end() ? nullptr : answer(found->second, access);
}

BoardArea* BoardMap::fpgaRegister(RegisterKey key, Access access) const {
    const auto found = m_registers.find(key.packed());
    if (found != m_registers.end()) {
        // A register claimed only for writing still falls back to the every-bank reader on a read,
        // and the other way round.
        if (BoardArea* area = answer(found->second, access)) {
            return area;
        }
    }
    const auto everyBank = m_everyBank.find(key.reg);
    return everyBank == m_everyBank.end() ? nullptr : answer(everyBank->second, access);
}

std::string BoardMap::describe() const {
    std::string text;
    describeLine(text, "address", "read", "write");
    describeLine(text, "board register 0", nullptr, m_controlWord.writer);
    describeLine(text, "configuration data port", nullptr, m_configData.writer);
    for (const auto& [offset, claims] : m_localConfig) {
        describeLine(text, "bridge register " + hex(offset), claims.reader, claims.writer);
    }
    for (const auto& [select, claims] : m_windows) {
        describeLine(text, "window under select word " + hex(select), claims.reader, claims.writer);
    }
    for (const auto& [packed, claims] : m_registers) {
        // Unpacks the key: bank from bit 40 up, sub-register from bits 32 to 39, register from the
        // low 32 bits; key (2, 6, 9) prints as "FPGA register (2, 6, 0x9)".
        const RegisterKey key{static_cast<uint32_t>(packed >> 40),
                              static_cast<uint32_t>(packed >> 32) & 0xFF,
                              static_cast<uint32_t>(packed)};
        describeLine(text, registerName(key), claims.reader, claims.writer);
    }
    for (const auto& [reg, claims] : m_everyBank) {
        describeLine(text, everyBankName(reg), claims.reader, claims.writer);
    }
    if (m_gate != nullptr) {
        // Written only once gateRegisters has been called.
        describeLine(text, "any register of an unconfigured FPGA", "0xFF", "-");
    }
    return text;
}

}  // namespace vrk::board
