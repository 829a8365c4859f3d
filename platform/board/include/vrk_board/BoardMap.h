#pragma once

#include <vrk_board/BoardExport.h>
#include <vrk_board/BoardState.h>

#include <cstdint>
#include <map>
#include <string>

namespace vrk::board {

class BoardArea;
class FpgaConfiguration;

// The board's address decoder. Every area claims on it the bridge registers,
// the select words of the window, the FPGA registers and the ports it
// answers, for reading, writing or both; an access then goes to the one area
// that claimed it, and one that no area claimed reads back what was last
// written there. Two areas claiming one address for the same access is a
// fault of the board itself, refused while the map is built.
class VRK_BOARD_EXPORT BoardMap {
  public:
    enum Access { Read = 1, Write = 2, ReadWrite = Read | Write };

    void claimLocalConfig(BoardArea& area, uint32_t offset, Access access);
    void claimWindow(BoardArea& area, uint32_t select, Access access);
    void claimRegister(BoardArea& area, RegisterKey key, Access access);
    // A register reached whatever bank and sub-register register 0 selected.
    void claimRegisterInEveryBank(BoardArea& area, uint32_t reg, Access access);
    void claimControlWord(BoardArea& area);
    void claimConfigData(BoardArea& area);
    // The FPGA configuration decides which FPGA registers answer at all: those
    // of an FPGA without its bitstream read 0xFF.
    void gateRegisters(FpgaConfiguration& fpgas);

    // The area that answers an access, or null.
    BoardArea* localConfig(uint32_t offset, Access access) const;
    BoardArea* window(uint32_t select, Access access) const;
    BoardArea* fpgaRegister(RegisterKey key, Access access) const;
    BoardArea* controlWord() const { return m_controlWord.writer; }
    BoardArea* configData() const { return m_configData.writer; }
    FpgaConfiguration* registerGate() const { return m_gate; }

    // The map as text, one address a line in address order: what answers
    // reads and writes there.
    std::string describe() const;

  private:
    struct Claims {
        BoardArea* reader = nullptr;
        BoardArea* writer = nullptr;
    };

    static void claim(Claims& claims, BoardArea& area, Access access, const std::string& address);
    static BoardArea* answer(const Claims& claims, Access access);

    std::map<uint32_t, Claims> m_localConfig;
    std::map<uint32_t, Claims> m_windows;
    std::map<uint64_t, Claims> m_registers;
    std::map<uint32_t, Claims> m_everyBank;
    Claims m_controlWord;
    Claims m_configData;
    FpgaConfiguration* m_gate = nullptr;
};

}  // namespace vrk::board
