#pragma once

// Helpers for tests that load tables and run the simulated board: rayline
// records in the board's word form, and a ring of DMA descriptors over a
// locked frame memory, built the way the cine memory builds its chain.

#include <cstring>
#include <vector>

#include "DriverTestSupport.h"

namespace vrk::test {

// Opens the protected run-control and self-test operations.
template <typename Driver>
class RunExposed : public Exposed<Driver> {
  public:
    using Driver::loadFirmwareProgram;
    using Driver::loadMainModule;
    using Driver::loadPci;
    using Driver::startDMA;
    using Driver::stopDMA;
    using Driver::testMemory;
    using Driver::testMotorMemory;
    int controlWord() const { return this->m_controlWord; }
    int cwBits() const { return this->m_cwBits; }
    bool cwRunning() const { return this->m_cwRunning; }
    void setTxMasterFirmwareId(int id) { this->m_txMasterFirmwareId = id; }
    void setPhaseSetting(int setting) { this->m_phaseSetting = setting; }
};

// One line of a sequence as the board reads it.
struct TestLine {
    int durationTicks;
    int dataWords;
    bool tagged;
};

// The rayline table of a sequence in the board's word form: a record per
// line, byte b of a record in the low eight bits of word W - 1 - b.
class RaylineWords {
  public:
    explicit RaylineWords(int generation) : m_generation(generation) {
        m_words = generation == 3 ? 129 : 72;
    }

    void add(const TestLine& line, bool last) {
        const size_t base = table.size();
        table.resize(base + m_words, 0);
        int* record = table.data() + base;
        set(record, 0, 16, line.durationTicks - 4);
        set(record, 16, 8, last ? 3 : 0);
        if (m_generation == 3) {
            set(record, 24 + 286, 12, line.dataWords);
            set(record, 24 + 939, 1, line.tagged ? 1 : 0);
        } else {
            set(record, 24 + 281, 14, line.dataWords);
            set(record, 24 + 494, 1, line.tagged ? 1 : 0);
        }
        ++lines;
    }

    std::vector<int> table;
    int lines = 0;

  private:
    void set(int* record, int bit, int width, int value) const {
        for (int i = 0; i < width; ++i) {
            const int at = bit + i;
            int& word = record[m_words - 1 - at / 8];
            word = (word & ~(1 << (at % 8))) | ((value >> i) & 1) << (at % 8);
        }
    }

    int m_generation;
    int m_words;
};

// A frame memory of `slots` frames locked for DMA, and a locked ring of
// descriptors that fills slot after slot and starts again at the first.
class DescriptorRing {
  public:
    DescriptorRing(void* kernelHandle, size_t frameBytes, int slots)
        : frameBytes(frameBytes), slots(slots), m_handle(kernelHandle) {
        memory.assign(frameBytes * slots + 64, 0);
        base = memory.data() + 20;  // not page aligned, as a heap buffer
        ok =
            pci::lockDmaBuffer(m_handle, base, static_cast<uint32_t>(frameBytes * slots), m_frames);
        std::vector<uint32_t> words;
        for (int s = 0; s < slots && ok; ++s) {
            appendSlot(s * frameBytes, words);
        }
        m_descriptors.assign(words.size() + 4, 0);
        auto* aligned = alignedStart();
        if (!words.empty()) {
            std::memcpy(aligned, words.data(), words.size() * 4);
        }
        const uint32_t count = static_cast<uint32_t>(words.size() / 4);
        ok = ok && count > 0 && pci::lockDmaBuffer(m_handle, aligned, count * 16, m_chain) &&
             m_chain.pages.size() == 1;
        if (!ok) {
            return;
        }
        const uint32_t bus = m_chain.pages[0].busAddress;
        for (uint32_t d = 0; d < count; ++d) {
            const uint32_t next = d + 1 < count ? bus + 16 * (d + 1) : bus;
            aligned[4 * d + 3] |= next;
        }
        firstDescriptor = static_cast<int>(bus | 1);
    }

    ~DescriptorRing() {
        pci::unlockDmaBuffer(m_handle, m_chain);
        pci::unlockDmaBuffer(m_handle, m_frames);
    }

    uint8_t* slot(int s) { return base + s * frameBytes; }
    uint32_t tag(int s, size_t offset = 0) {
        uint32_t value;
        std::memcpy(&value, slot(s) + offset, 4);
        return value;
    }
    size_t descriptorCount() const { return (m_descriptors.size() - 4) / 4; }
    uint32_t* descriptors() { return alignedStart(); }

    std::vector<uint8_t> memory;
    uint8_t* base = nullptr;
    size_t frameBytes;
    int slots;
    bool ok = false;
    int firstDescriptor = 0;

  private:
    uint32_t* alignedStart() {
        auto address = reinterpret_cast<uintptr_t>(m_descriptors.data());
        return reinterpret_cast<uint32_t*>((address + 15) / 16 * 16);
    }

    // Descriptors over [offset, offset + frameBytes), one per page run.
    void appendSlot(size_t offset, std::vector<uint32_t>& words) const {
        size_t runStart = 0;
        size_t left = frameBytes;
        for (const auto& run : m_frames.pages) {
            const size_t runEnd = runStart + run.byteCount;
            if (left > 0 && offset < runEnd) {
                const size_t inRun = offset - runStart;
                const size_t bytes = std::min(left, run.byteCount - inRun);
                words.insert(words.end(), {run.busAddress + static_cast<uint32_t>(inRun), 0x2000000,
                                           static_cast<uint32_t>(bytes), 9});
                offset += bytes;
                left -= bytes;
            }
            runStart = runEnd;
        }
    }

    void* m_handle;
    pci::DmaLock m_frames;
    pci::DmaLock m_chain;
    std::vector<uint32_t> m_descriptors;
};

}  // namespace vrk::test
