#pragma once

#include <vrk_seq/Focus.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/QelProbe.h>

#include <cstdio>
#include <deque>
#include <map>
#include <vector>

// The builders of a focus entry, as FocusTable::add chooses them.
enum focusType { FOCUS_FOCUSED = 0, FOCUS_CW = 1, FOCUS_NO_FOCUS = 2, FOCUS_MUX_ONLY = 3 };

// The receive focus entries of a sequence: each gets a row address, the
// entries are indexed by key (a key never added finds position 0), and their
// rows are packed into the tables the board loads, two bits per channel.
class VRK_SEQ_EXPORT FocusTable {
  public:
    static constexpr int kBuiltTables = 8;

    FocusTable(QelProbe* probe, int channels, int receiveSpeedType);
    FocusTable(const FocusTable&) = delete;
    FocusTable& operator=(const FocusTable&) = delete;
    virtual ~FocusTable();

    // Clears the record; sound speed 1540, channels those of the table.
    void initInfo(focusInfo* info);
    // a << 16 | b << 12 | c << 8 | d << 4 | e: a the line, b the line kind.
    static unsigned int createIndex(int a, int b, int c, int d, int e);

    // Builds an entry, read from the file when one is given, else by the
    // type, and appends it. Null when it cannot be built or read.
    const Focus* add(FILE* file, focusInfo* info, focusType type);
    // False once an add since the last deleteAll could not compute its entry
    // (a record read from a file does not count): the table then lacks an
    // entry that a sequence would look for by its key.
    bool allEntriesBuilt() const { return !m_entryRefused; }

    // Position of the entry with that key; 0 when absent.
    int find(int a, int b, int c, int d, int e) const;
    // Entry i and its row address; null and -1 beyond the entries.
    const Focus* getFocus(unsigned int i) const;
    int getAddress(unsigned int i) const;
    unsigned int getFocusCount() const;
    // Rows per built table: 0 when empty, else the last entry's address
    // plus its focus size.
    int getSize() const;
    // Largest time till centre aperture among entries of the line kind; 0 when none.
    int getMaxRxTime(int type) const;

    // Packs every entry's rows at its address into the eight built tables:
    // per row and 16 channels one word, delay bit k in bit 2k and weight bit
    // k in bit 2k + 1. Tables 0 to 3 are what the board loads.
    void buildDataTableToLoad(int unused);
    // The eight built tables (null before the first build).
    int** getFocusData();

    // Removes all entries and keys and frees the built tables.
    void deleteAll();
    // Removes the last entry; its key stays, so the next entry added with
    // that key takes its position. False when empty.
    bool removeLastFocus();

  private:
    struct Entry {
        Entry(const QelProbe* probe, int type, int receiveSpeedType, int32_t rowAddress)
            : focus(probe, type, receiveSpeedType), address(rowAddress) {}
        Focus focus;
        int32_t address;
    };

    void releaseTables();

    QelProbe* m_probe;
    int32_t m_channels;
    int32_t m_receiveSpeedType;
    std::vector<int> m_tables[kBuiltTables];
    int* m_tablePointers[kBuiltTables] = {};
    std::map<unsigned int, int> m_index;
    std::deque<Entry> m_entries;  // deque: entries handed out stay where they are
    bool m_entryRefused = false;
};
