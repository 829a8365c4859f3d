/*
 * Simulates a PCI card that reports PLX 9054 identifiers. Driver accesses go through BoardMap to
 * the BoardArea objects built by makeBoardAreas(), which claim their registers, local
 * configuration offsets and window select words at construction. A local-address access either
 * hits the control or select word or falls into a window whose meaning depends on the select word.
 * The kSelectRegisters value exposes FPGA registers, which the third generation banks through
 * register 0; other select values go to the area mapped for them. All state lives in m_state,
 * every public entry point holds m_mutex, and optional tracing records each access.
 */
#include <vrk_board/BoardAddressMap.h>
#include <vrk_board/FpgaConfiguration.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_pci/PlxLibrary.h>

#include <cstdio>

namespace vrk::board {
namespace {

// The window's length in bytes; a window offset divided by 4 gives the word index.
constexpr uint32_t kWindowBytes = 0x2000000;

// Sixteen characters hold "0x", eight hex digits and the terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

// The config is stored first, and each area then claims its registers for config.generation in
// list order.
SimulatedBoard::SimulatedBoard(const BoardConfig& config) {
    m_state.config = config;
    m_areas = makeBoardAreas(*this);
    for (auto& area : m_areas) {
        area->claim(m_map, config.generation);
    }
}

SimulatedBoard::~SimulatedBoard() {
    // Areas go in the order of their list: those that run on their own stop
    // first, while the rest of the board is still there for them.
    for (auto& area : m_areas) {
        area.reset();
    }
}

uint32_t SimulatedBoard::vendorId() const {
    return pci::kPlxVendorId;
}
uint32_t SimulatedBoard::deviceId() const {
    return pci::kPlx9054DeviceId;
}
pci::SlotRecord SimulatedBoard::slot() const {
    // The slot record is fixed and does not depend on the config.
    return pci::SlotRecord{2, 5, 0};
}
uint32_t SimulatedBoard::subsystemId() const {
    return static_cast<uint32_t>(generation());
}

void SimulatedBoard::attachTo(const std::shared_ptr<pci::KernelDevice>& kernel) {
    const std::lock_guard lock(m_mutex);
    m_state.kernel = kernel;
}

void SimulatedBoard::record(BoardAccess::Kind kind, uint32_t address, uint32_t value) {
    // Only called with m_mutex held. Each entry also captures the select word, bank and sub in
    // force at that moment.
    if (m_tracing) {
        m_trace.push_back(
            BoardAccess{kind, address, value, m_state.selectWord, m_state.bank, m_state.sub});
    }
}

// The claiming area answers first. With no area, or if it declines, the read falls back to the
// last written value, or 0 if the offset was never written.
uint32_t SimulatedBoard::readLocalConfig(uint32_t offset) {
    const std::lock_guard lock(m_mutex);
    uint32_t value = 0;
    BoardArea* area = m_map.localConfig(offset, BoardMap::Read);
    if (area == nullptr || !area->readLocalConfig(m_state, offset, value)) {
        const auto found = m_state.localConfig.find(offset);
        value = found == m_state.localConfig.end() ? 0 : found->second;
    }
    record(BoardAccess::LocalRead, offset, value);
    return value;
}

void SimulatedBoard::writeLocalConfig(uint32_t offset, uint32_t value) {
    const std::lock_guard lock(m_mutex);
    // The new value is stored before the area is told, so an area reading m_state.localConfig, as
    // SerialEeprom does, already sees it.
    record(BoardAccess::LocalWrite, offset, value);
    uint32_t& stored = m_state.localConfig[offset];
    const uint32_t previous = stored;
    stored = value;
    if (BoardArea* area = m_map.localConfig(offset, BoardMap::Write)) {
        area->localConfigWritten(m_state, offset, value, previous);
    }
}

// Reads of another address space, or of an unmapped local address, return 0xFFFFFFFF and record an
// anomaly.
uint32_t SimulatedBoard::readSpace(int space, uint32_t address) {
    const std::lock_guard lock(m_mutex);
    uint32_t value = 0xFFFFFFFF;
    if (space != pci::kBoardAddressSpace) {
        m_state.recordAnomaly("read of address space " + std::to_string(space));
    } else if (address >= kWindowAddress && address < kWindowAddress + kWindowBytes) {
        // For example, kWindowAddress + 0x10 reaches window word 4.
        value = readWindow((address - kWindowAddress) / 4);
    } else {
        switch (address) {
            case kControlWordAddress:
                value = m_state.controlWord;
                break;
            case kSelectWordAddress:
                value = m_state.selectWord;
                break;
            default:
                m_state.recordAnomaly("read of unmapped local address " + hex(address));
                break;
        }
    }
    record(BoardAccess::SpaceRead, address, value);
    return value;
}

void SimulatedBoard::writeSpace(int space, uint32_t address, uint32_t value) {
    const std::lock_guard lock(m_mutex);
    // The write is recorded before any checks, so rejected writes still show in the trace.
    record(BoardAccess::SpaceWrite, address, value);
    if (space != pci::kBoardAddressSpace) {
        m_state.recordAnomaly("write to address space " + std::to_string(space));
        return;
    }
    if (address >= kWindowAddress && address < kWindowAddress + kWindowBytes) {
        writeWindow((address - kWindowAddress) / 4, value);
        return;
    }
    switch (address) {
        case kControlWordAddress: {
            const uint32_t previous = m_state.controlWord;
            m_state.controlWord = value;
            if (BoardArea* area = m_map.controlWord()) {
                // Areas get the previous control word so they can detect edges.
                area->controlWordWritten(m_state, value, previous);
            }
            break;
        }
        case kSelectWordAddress:
            // Changing the select word notifies no area; it takes effect at the next window
            // access.
            m_state.selectWord = value;
            break;
        case kConfigDataAddress:
            if (BoardArea* area = m_map.configData()) {
                // Only bit 0 of the written value reaches the area.
                area->configDataWritten(m_state, value & 1);
            }
            break;
        default:
            m_state.recordAnomaly("write to unmapped local address " + hex(address));
            break;
    }
}

void SimulatedBoard::readBlock(int space, uint32_t address, uint32_t* words, size_t count) {
    const std::lock_guard lock(m_mutex);
    // The block is recorded once, with the word count as its value. Tracing is switched off during
    // the base-class transfer and restored afterwards.
    record(BoardAccess::BlockRead, address, static_cast<uint32_t>(count));
    const bool tracing = m_tracing;
    m_tracing = false;
    CardDevice::readBlock(space, address, words, count);
    m_tracing = tracing;
}

void SimulatedBoard::writeBlock(int space, uint32_t address, const uint32_t* words, size_t count) {
    const std::lock_guard lock(m_mutex);
    record(BoardAccess::BlockWrite, address, static_cast<uint32_t>(count));
    const bool tracing = m_tracing;
    m_tracing = false;
    CardDevice::writeBlock(space, address, words, count);
    m_tracing = tracing;
}

uint32_t SimulatedBoard::readWindow(uint32_t word) {
    // The kSelectRegisters select word turns the window into the FPGA register file, indexed by
    // word.
    if (m_state.selectWord == kSelectRegisters) {
        return readRegister(word);
    }
    if (BoardArea* area = m_map.window(m_state.selectWord, BoardMap::Read)) {
        return area->readWindow(m_state, m_state.selectWord, word);
    }
    m_state.recordAnomaly("window read of word " + hex(word) + " under select word " +
                          hex(m_state.selectWord));
    // A window read that no area serves returns all ones.
    return 0xFFFFFFFF;
}

void SimulatedBoard::writeWindow(uint32_t word, uint32_t value) {
    if (m_state.selectWord == kSelectRegisters) {
        writeRegister(word, value);
        return;
    }
    if (BoardArea* area = m_map.window(m_state.selectWord, BoardMap::Write)) {
        area->writeWindow(m_state, m_state.selectWord, word, value);
        return;
    }
    m_state.recordAnomaly("window write of word " + hex(word) + " under select word " +
                          hex(m_state.selectWord));
}

uint32_t SimulatedBoard::readRegister(uint32_t reg) {
    const RegisterKey key{m_state.bank, m_state.sub, reg};
    uint32_t value = 0;
    const FpgaConfiguration* fpgas = m_map.registerGate();
    // If an FPGA configuration gate exists and does not answer for this key, the read yields 0xFF.
    if (fpgas != nullptr && !fpgas->answers(m_state, key)) {
        value = 0xFF;
    } else {
        BoardArea* area = m_map.fpgaRegister(key, BoardMap::Read);
        if (area == nullptr || !area->readRegister(m_state, key, value)) {
            // Without an answering area, a register reads back the last value written to it.
            value = m_state.lastWritten(key);
        }
    }
    // FPGA registers are eight bits wide; the undriven upper data lines read high.
    value = 0xFFFFFF00u | (value & 0xFF);
    // For example, an area value of 0x1A5 reads as 0xFFFFFFA5.
    record(BoardAccess::RegisterRead, reg, value);
    return value;
}

void SimulatedBoard::writeRegister(uint32_t reg, uint32_t value) {
    const RegisterKey key{m_state.bank, m_state.sub, reg};
    record(BoardAccess::RegisterWrite, reg, value);
    // The write is stored, and its area looked up, under the bank and sub in force before this
    // write. A write to register 0 therefore lands in the old bank.
    uint32_t& stored = m_state.registers[key.packed()];
    const uint32_t previous = stored;
    stored = value;
    // On the third generation register 0 selects the bank and sub-register
    // through which the other registers are reached.
    if (m_state.thirdGeneration() && reg == 0) {
        // For example, value 0x47 selects bank 2 and sub 7.
        m_state.bank = (value >> 5) & 7;
        m_state.sub = value & 31;
    }
    // The area sees the write after the stored value, bank and sub are updated.
    if (BoardArea* area = m_map.fpgaRegister(key, BoardMap::Write)) {
        area->registerWritten(m_state, key, value, previous);
    }
}

int SimulatedBoard::generation() const {
    const std::lock_guard lock(m_mutex);
    return m_state.config.generation;
}

uint32_t SimulatedBoard::controlWord() const {
    const std::lock_guard lock(m_mutex);
    return m_state.controlWord;
}

uint32_t SimulatedBoard::selectWord() const {
    const std::lock_guard lock(m_mutex);
    return m_state.selectWord;
}

uint32_t SimulatedBoard::localConfig(uint32_t offset) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_state.localConfig.find(offset);
    return found == m_state.localConfig.end() ? 0 : found->second;
}

uint32_t SimulatedBoard::registerValue(uint32_t bank, uint32_t sub, uint32_t reg) const {
    const std::lock_guard lock(m_mutex);
    // Returns the last written value directly, bypassing areas and the register gate.
    return m_state.lastWritten({bank, sub, reg});
}

uint32_t SimulatedBoard::mainRegister() const {
    const std::lock_guard lock(m_mutex);
    return m_state.mainRegister();
}

uint32_t SimulatedBoard::fifoRegister() const {
    const std::lock_guard lock(m_mutex);
    return m_state.fifoRegister();
}

std::vector<std::string> SimulatedBoard::anomalies() const {
    const std::lock_guard lock(m_mutex);
    // Callers receive a copy taken under the lock.
    return m_state.anomalies;
}

std::string SimulatedBoard::map() const {
    const std::lock_guard lock(m_mutex);
    return m_map.describe();
}

void SimulatedBoard::startTrace() {
    const std::lock_guard lock(m_mutex);
    // Starting a trace does not clear earlier entries; clearTrace() does that.
    m_tracing = true;
}

void SimulatedBoard::stopTrace() {
    const std::lock_guard lock(m_mutex);
    m_tracing = false;
}

std::vector<BoardAccess> SimulatedBoard::trace() const {
    const std::lock_guard lock(m_mutex);
    return m_trace;
}

void SimulatedBoard::clearTrace() {
    const std::lock_guard lock(m_mutex);
    m_trace.clear();
}

}  // namespace vrk::board
