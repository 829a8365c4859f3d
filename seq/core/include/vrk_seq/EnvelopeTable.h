#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <vector>

// Compression of the detected echo envelope: 16384 byte entries indexed by
// the envelope value, each the output sample for it.
class VRK_SEQ_EXPORT EnvelopeTable {
  public:
    static constexpr int kEntries = 16384;

    EnvelopeTable() = default;
    EnvelopeTable(const EnvelopeTable&) = default;
    EnvelopeTable& operator=(const EnvelopeTable&) = default;
    virtual ~EnvelopeTable() = default;

    void clearTable() { m_table.clear(); }
    // The first byte; null when the table is empty.
    char* getData() { return m_table.empty() ? nullptr : m_table.data(); }
    const char* getData() const { return m_table.empty() ? nullptr : m_table.data(); }
    int getSize() const { return static_cast<int>(m_table.size()); }

    // Entry i = i / 64: 0 to 255, each value 64 times.
    void createLinear();
    void createConstant(char value);
    // Zero below `start`, a power-law rise from `floor` to 255 up to
    // `saturationPercent` of the entries (shaped by the gamma code), 255 after.
    void createLog(int start, int saturationPercent, int gammaCode, int floor);
    // Replaces the table by the given kEntries bytes; false, leaving the
    // table as it was, for any other count.
    bool createFromData(const char* data, int size);

  private:
    std::vector<char> m_table;
};
