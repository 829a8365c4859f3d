#pragma once

#include <vrk_seq/Shoot.h>
#include <vrk_seq/shootInfo.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

// All transmit entries of a sequence in one contiguous table of 32-bit
// words, as the board loads it. Entries are indexed by a key built from the
// line number and line kind; a key never added finds position 0.
class VRK_SEQ_EXPORT ShootTable {
  public:
    // Sets the process-wide transmit firmware id that decides every entry's layout.
    ShootTable(const QelProbe* probe, int txFirmwareId);
    ShootTable(const ShootTable&) = delete;
    ShootTable& operator=(const ShootTable&) = delete;
    virtual ~ShootTable();

    // Clears every field; the pulse code becomes empty.
    static void initInfo(shootInfo* info);
    // a << 16 | b << 12 | c << 8 | d << 4 | e: a the line, b the line kind.
    static unsigned int createIndex(int a, int b, int c, int d, int e);

    // Adds a normal or a continuous-wave entry; null when the record is
    // refused or the table cannot grow (nothing is added then).
    const Shoot* add(shootInfo* info, bool cw);
    // An entry that sends no pulse, keyed as line 0 of kind 7.
    const Shoot* addBlankLine();

    // Position of the entry with that key; 0 when no entry has it.
    int find(int a, int b, int c, int d, int e) const;
    // Entry i and its word address; null and -1 beyond the entries.
    const Shoot* getShoot(unsigned int i) const;
    int getAddress(unsigned int i) const;
    unsigned int getShootCount() const;
    // Words to load: 0 when empty, else the last entry's address plus its size.
    int getTableSize() const;
    const int* getData() const;
    // Largest time till centre aperture among entries of the line kind; 0 when none.
    int getMaxTxTime(int type) const;

    // Removes all entries and keys; the table memory stays.
    void deleteAll();
    // Removes the last entry; its key stays, so the next entry added with
    // that key takes its position. False when empty.
    bool removeLastShoot();

  private:
    struct Entry {
        Shoot shoot;
        int32_t address;
    };

    const QelProbe* m_probe;
    std::vector<int> m_table;
    std::map<unsigned int, int> m_index;
    std::deque<Entry> m_entries;  // deque: entries handed out stay where they are
};
