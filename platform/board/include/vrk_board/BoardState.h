#pragma once

#include <vrk_board/BoardConfig.h>
#include <vrk_pci/KernelDevice.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vrk::board {

// An FPGA register: on the third generation the bank and sub-register that
// register 0 selected, on the second always bank 0, sub-register 0.
struct RegisterKey {
    uint32_t bank = 0;
    uint32_t sub = 0;
    uint32_t reg = 0;

    uint64_t packed() const { return uint64_t{bank} << 40 | uint64_t{sub} << 32 | reg; }
    bool is(uint32_t b, uint32_t s, uint32_t r) const { return bank == b && sub == s && reg == r; }
};

// One access the board saw, kept while tracing is on. FPGA register accesses
// are recorded decoded (kind Register...), the others by address.
struct BoardAccess {
    enum Kind {
        LocalRead,
        LocalWrite,
        SpaceRead,
        SpaceWrite,
        BlockRead,
        BlockWrite,
        RegisterRead,
        RegisterWrite,
    };
    Kind kind;
    uint32_t address;  // local address, bridge register offset or register number
    uint32_t value;    // value read or written; word count of a block
    uint32_t select;   // select word at the time
    uint32_t bank;     // third generation bank selection at the time
    uint32_t sub;
};

// The plain state of the board that its areas share. Areas keep their own
// state besides.
struct BoardState {
    BoardConfig config;
    uint32_t controlWord = 0;
    uint32_t selectWord = 0xFFFFFFFF;
    uint32_t bank = 0;
    uint32_t sub = 0;
    // Last value written to each FPGA register; looked up on every register
    // access, and tables are written a register access per word.
    std::unordered_map<uint64_t, uint32_t> registers;
    std::map<uint32_t, uint32_t> localConfig;  // the bridge's local configuration registers
    std::vector<std::string> anomalies;        // mistakes of the driver the board noticed
    std::weak_ptr<pci::KernelDevice> kernel;   // for the bus master

    bool thirdGeneration() const { return config.generation == 3; }
    uint32_t lastWritten(RegisterKey key) const {
        const auto found = registers.find(key.packed());
        return found == registers.end() ? 0 : found->second;
    }
    // The main register: register 0 on the second generation, register 1 of
    // bank 0, sub-register 0 on the third.
    uint32_t mainRegister() const {
        return thirdGeneration() ? lastWritten({0, 0, 1}) : lastWritten({0, 0, 0});
    }
    // The FIFO register: register 15, or register 5 of bank 0, sub-register 0.
    uint32_t fifoRegister() const {
        return thirdGeneration() ? lastWritten({0, 0, 5}) : lastWritten({0, 0, 15});
    }
    void recordAnomaly(std::string text) { anomalies.push_back(std::move(text)); }
};

}  // namespace vrk::board
