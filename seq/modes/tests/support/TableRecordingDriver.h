#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../../../core/tests/SequencerTestSupport.h"

namespace modestest {

// The sequencer core's recording driver (an open, stopped board of the
// chosen generation without one, recording every load in order), which also
// keeps what the table loads carried: the four focus tables, the shoot
// table, each FIR bank's coefficients and the envelope bytes. The PCI
// version decides whether the board takes MLA lines (version 3).
class TableRecordingDriver : public vrk::seq::test::RecordingDriver {
  public:
    explicit TableRecordingDriver(int generation = 3, int channels = 64, int pciVersion = 3)
        : RecordingDriver(generation, channels) {
        setConfiguration(pciVersion, getPowerVersion(), channels, 0);
    }

    bool loadFocusTables(const int* table0, const int* table1, const int* table2, const int* table3,
                         int words0, int words1, int words2, int words3) override {
        const int* tables[4] = {table0, table1, table2, table3};
        const int words[4] = {words0, words1, words2, words3};
        for (int t = 0; t < 4; ++t) {
            focusTables[t].assign(
                tables[t], tables[t] + (tables[t] != nullptr && words[t] > 0 ? words[t] : 0));
        }
        return RecordingDriver::loadFocusTables(table0, table1, table2, table3, words0, words1,
                                                words2, words3);
    }

    bool loadShootTable(const int* table, int wordCount) override {
        shootTable.assign(table, table + (table != nullptr && wordCount > 0 ? wordCount : 0));
        return RecordingDriver::loadShootTable(table, wordCount);
    }

    bool loadFilter(int filterId, int count, int* coefficients) override {
        filters[filterId].assign(coefficients,
                                 coefficients + (coefficients != nullptr && count > 0 ? count : 0));
        return RecordingDriver::loadFilter(filterId, count, coefficients);
    }

    // The envelope table arrives byte by byte through memory 16.
    void writeFpgaMemory(int memory, int address, int value) override {
        if (memory == 16 && address >= 0) {
            if (envelope.size() <= static_cast<size_t>(address)) {
                envelope.resize(static_cast<size_t>(address) + 1);
            }
            envelope[static_cast<size_t>(address)] = static_cast<uint8_t>(value & 0xFF);
        }
        RecordingDriver::writeFpgaMemory(memory, address, value);
    }

    // The trigger and sync word the last sequencing load set.
    int bncControl() const { return m_bncControl; }

    // How many times a load of that name ("rayline", "focus", "shoot",
    // "filter<id>", "motor", "vca", "envelope") was made.
    int loadCount(const std::string& name) const {
        int n = 0;
        for (const std::string& call : calls) {
            n += call == name ? 1 : 0;
        }
        return n;
    }

    // Forgets everything recorded so far, for the next update's loads.
    void clearRecord() {
        calls.clear();
        vcaValues.clear();
        filterWords.clear();
        motorWords.clear();
        raylineWords.clear();
        raylineArgs = {};
        focusRows = 0;
        shootWords = 0;
        for (std::vector<int32_t>& table : focusTables) {
            table.clear();
        }
        shootTable.clear();
        filters.clear();
        envelope.clear();
    }

    std::vector<int32_t> focusTables[4];
    std::vector<int32_t> shootTable;
    std::map<int, std::vector<int32_t>> filters;
    std::vector<uint8_t> envelope;
};

}  // namespace modestest
