#pragma once

#include <vrk_board/CwTransmitter.h>
#include <vrk_board/FpgaMemoryPort.h>
#include <vrk_board/MotorController.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_board/TableMemories.h>
#include <vrk_board/TransmitMaster.h>
#include <vrk_board/VcaChips.h>
#include <vrk_pci/KernelDevice.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace modestest {

// Everything an update leaves behind for a run, in named parts of numbers:
// every memory and register of the simulated board, the sequencer's data
// blocks, its DMA chain (addresses as offsets into the collection memory,
// so that two sequencers over different memories compare) and its frame
// rates.
struct UpdateSnapshot {
    std::map<std::string, std::vector<uint32_t>> parts;
    // Board memories that a load overwrites from their start without
    // clearing what lies beyond: words past the reference's last one are
    // what an earlier, longer table left, and no line reaches them.
    std::set<std::string> overwrittenFromStart;

    // Set on a snapshot of a board that saw no earlier sequence: a word of
    // those memories that reads 0 there, or a register missing there, was
    // never written, and an earlier sequence's value in its place is no
    // difference either.
    bool unwrittenIsUnknown = false;

    // One line per part that differs: its name, both sizes, how many values
    // differ and the first difference.
    std::string differences(const UpdateSnapshot& reference) const {
        std::string report;
        std::set<std::string> names;
        for (const auto& part : parts) {
            names.insert(part.first);
        }
        for (const auto& part : reference.parts) {
            names.insert(part.first);
        }
        const std::vector<uint32_t> none;
        for (const std::string& name : names) {
            const auto mine = parts.find(name);
            const auto theirs = reference.parts.find(name);
            const std::vector<uint32_t>& a = mine == parts.end() ? none : mine->second;
            const std::vector<uint32_t>& b =
                theirs == reference.parts.end() ? none : theirs->second;
            // A register a fresh board never saw written holds what the
            // last sequence that used it left, as the memories do.
            if (reference.unwrittenIsUnknown && b.empty() && name.rfind("register ", 0) == 0) {
                continue;
            }
            const bool overwritten = overwrittenFromStart.count(name) != 0;
            const bool skipUnwritten = overwritten && reference.unwrittenIsUnknown;
            const size_t aSize = overwritten ? std::min(a.size(), b.size()) : a.size();
            const size_t common = std::min(aSize, b.size());
            size_t differing = std::max(aSize, b.size()) - common;
            size_t first = common;
            for (size_t i = common; i-- > 0;) {
                if (a[i] != b[i] && !(skipUnwritten && b[i] == 0)) {
                    ++differing;
                    first = i;
                }
            }
            if (differing == 0) {
                continue;
            }
            char line[256];
            std::snprintf(line, sizeof line,
                          "  %s: %zu values here, %zu in the reference, %zu differ, first at %zu",
                          name.c_str(), aSize, b.size(), differing, first);
            report += line;
            if (first < common) {
                std::snprintf(line, sizeof line, " (%u here, %u in the reference)", a[first],
                              b[first]);
                report += line;
            }
            report += "\n";
        }
        return report;
    }
};

// Numbers of any integer type as the words a part holds.
inline std::vector<uint32_t> words(std::initializer_list<int64_t> values) {
    std::vector<uint32_t> converted;
    for (int64_t value : values) {
        converted.push_back(static_cast<uint32_t>(value));
    }
    return converted;
}

inline void append(std::vector<uint32_t>& part, std::initializer_list<int64_t> values) {
    const std::vector<uint32_t> converted = words(values);
    part.insert(part.end(), converted.begin(), converted.end());
}

// A table memory up to its last non-zero word: what was never written reads 0.
inline std::vector<uint32_t> tableWords(const vrk::board::TableMemories& memories,
                                        vrk::board::TableMemories::Memory memory) {
    uint32_t used = memories.size(memory);
    while (used > 0 && memories.word(memory, used - 1) == 0) {
        --used;
    }
    std::vector<uint32_t> words(used);
    for (uint32_t i = 0; i < used; ++i) {
        words[i] = memories.word(memory, i);
    }
    return words;
}

// The address and data registers through which the driver writes the FPGA
// and motor memories: they hold the last word of whichever memory was
// written last, and the memories themselves are compared.
inline bool isMemoryPort(int generation, uint64_t packedRegister) {
    const auto bank = static_cast<uint32_t>(packedRegister >> 40);
    const auto sub = static_cast<uint32_t>((packedRegister >> 32) & 0xFF);
    const auto reg = static_cast<uint32_t>(packedRegister & 0xFFFFFFFF);
    if (generation != 3) {
        return bank == 0 && sub == 0 && (reg == 8 || reg == 9);
    }
    return bank == 2 &&
           ((sub == 0 && reg >= 1 && reg <= 5) ||
            (sub == 4 && (reg == 5 || reg == 7 || reg == 8)) || (sub == 7 && reg == 11));
}

// The third generation's CW transmitter's frequency and timing registers:
// while it is stopped they hold what its last run left, and its next start
// writes them again.
inline bool isCwTransmitterSetup(int generation, uint64_t packedRegister) {
    const auto bank = static_cast<uint32_t>(packedRegister >> 40);
    const auto sub = static_cast<uint32_t>((packedRegister >> 32) & 0xFF);
    const auto reg = static_cast<uint32_t>(packedRegister & 0xFFFFFFFF);
    return generation == 3 && bank == 2 && sub == 5 && reg != 13;
}

inline void addBoard(UpdateSnapshot& snapshot, vrk::board::SimulatedBoard& board) {
    using vrk::board::TableMemories;
    static const char* const kTableNames[] = {"gain table", "shoot table", "focus table",
                                              "rayline table", "line test memory"};
    const TableMemories& memories = board.area<TableMemories>();
    for (int m = 0; m < TableMemories::MemoryCount; ++m) {
        snapshot.parts[kTableNames[m]] =
            tableWords(memories, static_cast<TableMemories::Memory>(m));
        snapshot.overwrittenFromStart.insert(kTableNames[m]);
    }
    // The focus memory holds one window per focus table (two on the second
    // generation, four on the third), each loaded from its own start: words
    // past a shorter table than the last are what the last left, where no
    // line's focus entry reaches.
    std::vector<uint32_t> focus = std::move(snapshot.parts[kTableNames[2]]);
    snapshot.parts.erase(kTableNames[2]);
    snapshot.overwrittenFromStart.erase(kTableNames[2]);
    const size_t focusSize = memories.size(TableMemories::Focus);
    const size_t window = focusSize / (focusSize > 0x40000 ? 4 : 2);
    for (size_t start = 0; start < focus.size(); start += window) {
        const std::string name = "focus table window " + std::to_string(start / window);
        std::vector<uint32_t>& part = snapshot.parts[name];
        part.assign(
            focus.begin() + static_cast<std::ptrdiff_t>(start),
            focus.begin() + static_cast<std::ptrdiff_t>(std::min(focus.size(), start + window)));
        while (!part.empty() && part.back() == 0) {
            part.pop_back();
        }
        snapshot.overwrittenFromStart.insert(name);
    }
    // The gain table and the filter-compound table share a memory, the
    // compound entries from word 0x10000 on: each is loaded from its own
    // start, and words past a shorter gain table than the last are what
    // the last left, where no line's gain entry reaches.
    constexpr size_t kCompoundBase = 0x10000;
    std::vector<uint32_t>& gain = snapshot.parts[kTableNames[0]];
    if (gain.size() > kCompoundBase) {
        snapshot.parts["compound table"].assign(gain.begin() + kCompoundBase, gain.end());
        snapshot.overwrittenFromStart.insert("compound table");
        gain.resize(kCompoundBase);
    }
    while (!gain.empty() && gain.back() == 0) {
        gain.pop_back();
    }
    // The FIR banks (1, 2 and 64) and the envelope table (16). A bank is
    // loaded from its start with as many words as its filters hold, and each
    // filter is read from its own base address: words past a shorter bank
    // than the last are what the last left, and no filter reaches them.
    const vrk::board::FpgaMemoryPort& port = board.area<vrk::board::FpgaMemoryPort>();
    for (uint32_t memory : {1u, 2u, 16u, 64u}) {
        const std::string name = "FPGA memory " + std::to_string(memory);
        std::vector<uint32_t>& words = snapshot.parts[name];
        for (uint32_t i = 0; i < vrk::board::FpgaMemoryPort::kWords; ++i) {
            words.push_back(port.word(memory, i));
        }
        if (memory != 16u) {
            while (!words.empty() && words.back() == 0) {
                words.pop_back();
            }
            snapshot.overwrittenFromStart.insert(name);
        }
    }
    vrk::board::MotorController& motor = board.area<vrk::board::MotorController>();
    std::vector<uint32_t>& steps = snapshot.parts["motor step table"];
    steps.push_back(motor.tableLength());
    for (uint32_t i = 0; i < motor.tableLength() && i < vrk::board::MotorMemoryPort::kWords; ++i) {
        steps.push_back(motor.memory().word(i));
    }
    snapshot.parts["motor state"] = words({motor.enabled(), motor.automatic()});
    const vrk::board::VcaChips& vca = board.area<vrk::board::VcaChips>();
    for (int chip = 0; chip < vrk::board::VcaChips::kChips; ++chip) {
        std::vector<uint32_t>& last = snapshot.parts["VCA chip " + std::to_string(chip)];
        if (!vca.frames(chip).empty()) {
            last.assign(vca.frames(chip).back().begin(), vca.frames(chip).back().end());
        }
    }
    const vrk::board::PowerSupply& power = board.area<vrk::board::TransmitMaster>().powerSupply();
    snapshot.parts["power"] = words({power.positiveIndex(), power.negativeIndex()});
    const bool cwTransmitting = board.area<vrk::board::CwTransmitter>().transmitting();
    snapshot.parts["CW transmitter"] = words({cwTransmitting});
    for (const auto& reg : board.state().registers) {
        if (isMemoryPort(board.generation(), reg.first) ||
            (!cwTransmitting && isCwTransmitterSetup(board.generation(), reg.first))) {
            continue;
        }
        char name[64];
        std::snprintf(name, sizeof name, "register %u of bank %u, sub-register %u",
                      static_cast<unsigned>(reg.first & 0xFFFFFFFF),
                      static_cast<unsigned>(reg.first >> 40),
                      static_cast<unsigned>((reg.first >> 32) & 0xFF));
        snapshot.parts[name] = {reg.second};
    }
}

inline void addSequencer(UpdateSnapshot& snapshot, Sequencer& sequencer,
                         const CineMemory& collection, const vrk::pci::KernelDevice& kernel) {
    std::vector<uint32_t>& blocks = snapshot.parts["data blocks"];
    for (const DataBlock* block : *sequencer.GetDatablocks()) {
        append(blocks, {block->GetNumLines(), block->GetLineSize(), block->GetMLA()});
        for (bool area : {true, false}) {
            append(blocks,
                   {block->GetFrameSize(area), block->GetNumFitFrames(area),
                    block->GetFrameCount(area), block->GetOffset(area), block->GetSize(area)});
        }
    }
    // The chain as runs of the collection memory: descriptors split where
    // the memory's pages are not contiguous, and that differs between two
    // memories.
    std::vector<uint32_t>& chain = snapshot.parts["DMA chain"];
    const DmaController* dma = collection.getDmaController();
    if (dma != nullptr) {
        chain.push_back(dma->getNumFrames());
        for (int i = 0; i < dma->getDescriptorCount(); ++i) {
            const DmaDescriptor& descriptor = dma->getDescriptors()[i];
            const auto* host = static_cast<const unsigned char*>(
                kernel.busToHost(descriptor.pciAddress, descriptor.byteCount));
            const auto offset =
                static_cast<uint32_t>(host != nullptr ? host - collection.getBase() : -1);
            const size_t n = chain.size();
            if (n >= 5 && host != nullptr && chain[n - 4] + chain[n - 2] == offset &&
                chain[n - 3] == descriptor.localAddress &&
                chain[n - 1] == (descriptor.next & 0xF)) {
                chain[n - 2] += descriptor.byteCount;
                continue;
            }
            append(chain,
                   {offset, descriptor.localAddress, descriptor.byteCount, descriptor.next & 0xF});
        }
    }
    // Frame rates to a thousandth of a frame per second.
    snapshot.parts["frame rates"] = words({std::llround(sequencer.GetFR(false) * 1000),
                                           std::llround(sequencer.GetFR(true) * 1000),
                                           std::llround(sequencer.GetTimerFR() * 1000)});
}

}  // namespace modestest
