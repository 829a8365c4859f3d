/*
 * Keeps an ordered list of Focus entries, each placed at a row address in one shared table, with a
 * map from the packed five-part key to the entry's position. add builds an entry either from a
 * file record or from a focusInfo according to the focus type. It places the new entry just after
 * the previous entry's rows unless the entry reuses that address. buildDataTableToLoad then
 * flattens every entry's delay and weight words into kBuiltTables integer tables of getSize()
 * rows. getFocusData hands out pointers to those tables, which stand until the next build,
 * releaseTables or deleteAll.
 */
#include <vrk_seq/FocusTable.h>

#include <algorithm>

#include "TableKey.h"

namespace {

// Bits 0 to 15 of the delay word and the weight word, interleaved: delay
// bit k in bit 2k, weight bit k in bit 2k + 1.
int interleave(uint32_t delay, uint32_t weight) {
    uint32_t out = 0;
    // Example: delay 0b10 and weight 0b01 put delay bit 1 in bit 2 and weight bit 0 in bit 1,
    // giving 0b110 = 6.
    for (int k = 0; k < 16; ++k) {
        out |= ((delay >> k) & 1u) << (2 * k);
        out |= ((weight >> k) & 1u) << (2 * k + 1);
    }
    return static_cast<int>(out);
}

}  // namespace

FocusTable::FocusTable(QelProbe* probe, int channels, int receiveSpeedType)
    : m_probe(probe), m_channels(channels), m_receiveSpeedType(receiveSpeedType) {}

FocusTable::~FocusTable() {
    deleteAll();
}

void FocusTable::initInfo(focusInfo* info) {
    if (info == nullptr) {
        return;
    }
    *info = focusInfo{};
    // Every other field takes its value-initialised default; only the speed of sound and the
    // channel count are preset.
    info->soundSpeed = 1540;
    info->channels = m_channels;
}

unsigned int FocusTable::createIndex(int a, int b, int c, int d, int e) {
    return vrk::seq::tableKey(a, b, c, d, e);
}

const Focus* FocusTable::add(FILE* file, focusInfo* info, focusType type) {
    if (info == nullptr) {
        return nullptr;
    }
    // Example: a previous entry at address 100 with a focus size of 40 puts the new entry at 140,
    // or at 100 when reuseAddress is set; the first entry starts at 0.
    const int32_t address =
        m_entries.empty() ? 0
                          : m_entries.back().address +
                                (info->reuseAddress ? 0 : m_entries.back().focus.getFocusSize());
    // Built in place: an entry is some 18 KB.
    m_entries.emplace_back(m_probe, (info->key >> 12) & 15, m_receiveSpeedType, address);
    Focus& focus = m_entries.back().focus;
    bool built = false;
    if (file != nullptr) {
        // A file record takes precedence, and type is consulted only when no file is given.
        built = focus.create(file);
    } else {
        // A type outside these four cases leaves built false, so the entry is removed below.
        switch (type) {
            case FOCUS_FOCUSED:
                built = focus.create(info);
                break;
            case FOCUS_CW:
                built = focus.createCW(info);
                break;
            case FOCUS_NO_FOCUS:
                built = focus.createNoFocus(info);
                break;
            case FOCUS_MUX_ONLY:
                built = focus.createMUXOnly(info);
                break;
        }
    }
    if (!built) {
        // Popping before returning keeps the next entry's address computed from the last
        // successful one; m_index is only written on success.
        m_entries.pop_back();
        // A record that cannot be read is computed instead by the caller; an
        // entry that cannot be computed leaves a gap in the table.
        m_entryRefused = m_entryRefused || file == nullptr;
        return nullptr;
    }
    // emplace keeps the first position stored for a key, so a later entry with the same key is
    // added but find never returns it.
    m_index.emplace(static_cast<unsigned int>(info->key), static_cast<int>(m_entries.size() - 1));
    return &focus;
}

int FocusTable::find(int a, int b, int c, int d, int e) const {
    const auto it = m_index.find(createIndex(a, b, c, d, e));
    // An unknown key gives 0, which is also the first entry's position.
    return it == m_index.end() ? 0 : it->second;
}

const Focus* FocusTable::getFocus(unsigned int i) const {
    return i < m_entries.size() ? &m_entries[i].focus : nullptr;
}

int FocusTable::getAddress(unsigned int i) const {
    return i < m_entries.size() ? m_entries[i].address : -1;
}

unsigned int FocusTable::getFocusCount() const {
    return static_cast<unsigned int>(m_entries.size());
}

int FocusTable::getSize() const {
    // Example: entries of sizes 10 and 20 without reuse sit at 0 and 10, so the table spans 30
    // rows.
    return m_entries.empty() ? 0 : m_entries.back().address + m_entries.back().focus.getFocusSize();
}

int FocusTable::getMaxRxTime(int type) const {
    // Starting at 0 means the result is 0 when no entry has the type.
    int longest = 0;
    for (const Entry& entry : m_entries) {
        if (entry.focus.getType() == type) {
            longest = std::max(longest, entry.focus.getTimeTillCenterAperture());
        }
    }
    return longest;
}

void FocusTable::buildDataTableToLoad(int) {
    // Old tables are dropped before the new ones are allocated, so pointers from an earlier build
    // do not survive this call.
    releaseTables();
    const int rows = getSize();
    for (int t = 0; t < kBuiltTables; ++t) {
        m_tables[t].assign(static_cast<size_t>(rows), 0);
        m_tablePointers[t] = m_tables[t].data();
    }
    // Each 32-channel word of a row fills a pair of tables and, until the
    // next word overwrites them, the pair after it.
    const int words = std::clamp(m_channels / 32, 0, Focus::kWordsPerRow);
    for (const Entry& entry : m_entries) {
        const int* delays = entry.focus.getDelayData();
        const int* weights = entry.focus.getWeightData();
        // An entry that reuses its predecessor's address lays its rows over
        // the predecessor's; no row lands outside the tables.
        const int size = std::min(entry.focus.getFocusSize(), Focus::kRows);
        for (int row = 0; row < size; ++row) {
            const int64_t g = int64_t{entry.address} + row;
            if (g >= rows) {
                break;
            }
            for (int w = 0; w < words; ++w) {
                const uint32_t d = static_cast<uint32_t>(delays[row * Focus::kWordsPerRow + w]);
                const uint32_t e = static_cast<uint32_t>(weights[row * Focus::kWordsPerRow + w]);
                const int low = interleave(d & 0xFFFFu, e & 0xFFFFu);
                const int high = interleave(d >> 16, e >> 16);
                // Example with 64 channels: word 0 writes tables 0 to 3, then word 1 overwrites 2
                // and 3 and fills 4 and 5, as far as kBuiltTables reaches.
                for (int t = 2 * w; t < std::min(2 * w + 4, kBuiltTables); t += 2) {
                    m_tables[t][static_cast<size_t>(g)] = low;
                    m_tables[t + 1][static_cast<size_t>(g)] = high;
                }
            }
        }
    }
}

// The pointers are the ones set by the last build; releaseTables and deleteAll set them to null.
int** FocusTable::getFocusData() {
    return m_tablePointers;
}

void FocusTable::releaseTables() {
    for (int t = 0; t < kBuiltTables; ++t) {
        m_tables[t] = std::vector<int>();
        m_tablePointers[t] = nullptr;
    }
}

void FocusTable::deleteAll() {
    // The refusal flag is reset so that a fresh table starts with no recorded gap.
    m_entryRefused = false;
    m_entries.clear();
    m_index.clear();
    releaseTables();
}

bool FocusTable::removeLastFocus() {
    if (m_entries.empty()) {
        return false;
    }
    // The next add places its entry after the new last entry, so it reuses the rows the removed
    // entry held.
    m_entries.pop_back();
    return true;
}
