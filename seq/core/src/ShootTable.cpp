/*
 * Packs Shoot records back to back in one growable int table and indexes them by their tableKey.
 * add places each record at the previous record's address plus the current record size, growing
 * the table ahead of time. It files the key only once the Shoot has written successfully; lookups
 * go by key or by insertion index.
 */
#include <vrk_seq/ShootTable.h>

#include <algorithm>
#include <new>

#include "TableKey.h"

namespace {

constexpr size_t kInitialBytes = 0x20000;
// The table grows when fewer than this many bytes lie beyond the last entry...
constexpr int64_t kHeadroomBytes = 4096;
// ...to the last entry's byte address plus this.
constexpr int64_t kGrowthBytes = 0x21000;

}  // namespace

ShootTable::ShootTable(const QelProbe* probe, int txFirmwareId)
    : m_probe(probe), m_table(kInitialBytes / sizeof(int), 0) {
    // The firmware id is static in Shoot, so this also changes record sizes for every other table.
    Shoot::setTxFirmwareId(txFirmwareId);
}

ShootTable::~ShootTable() {
    deleteAll();
}

void ShootTable::initInfo(shootInfo* info) {
    if (info != nullptr) {
        *info = shootInfo{};
    }
}

unsigned int ShootTable::createIndex(int a, int b, int c, int d, int e) {
    return vrk::seq::tableKey(a, b, c, d, e);
}

const Shoot* ShootTable::add(shootInfo* info, bool cw) {
    if (info == nullptr) {
        return nullptr;
    }
    // Bits 12 to 15 of the key, the line kind in tableKey, become the shoot type.
    Shoot shoot(m_probe, (info->key >> 12) & 15);
    const int64_t previous = m_entries.empty() ? 0 : m_entries.back().address;
    const int64_t previousSize = m_entries.empty() ? 0 : Shoot::getSize();

    const int64_t capacity = static_cast<int64_t>(m_table.size() * sizeof(int));
    // Addresses count ints but are scaled by 4 as bytes; with 4-byte ints, a table of 0x20000
    // bytes grows once the last address passes 31,744, to that address plus 33,792 ints.
    if (4 * previous + kHeadroomBytes > capacity) {
        try {
            m_table.resize(static_cast<size_t>((4 * previous + kGrowthBytes) / 4), 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // The first record sits at 0; each later one sits directly after the last.
    const int address = static_cast<int>(previous + previousSize);
    const bool written = cw ? shoot.createCW(m_table.data(), address, info)
                            : shoot.create(m_table.data(), address, info);
    if (!written) {
        return nullptr;
    }
    m_index.emplace(static_cast<unsigned int>(info->key), static_cast<int>(m_entries.size()));
    m_entries.push_back({shoot, address});
    return &m_entries.back().shoot;
}

const Shoot* ShootTable::addBlankLine() {
    shootInfo blank;
    initInfo(&blank);
    blank.centerElement = 0;
    blank.focusDistance = 10000;
    blank.aperture = 8;
    blank.frequency = 10000000;
    blank.key = static_cast<int32_t>(createIndex(0, 7, 0, 0, 0));
    return add(&blank, false);
}

int ShootTable::find(int a, int b, int c, int d, int e) const {
    const auto it = m_index.find(createIndex(a, b, c, d, e));
    // A missing key also gives 0, the index of the first entry.
    return it == m_index.end() ? 0 : it->second;
}

const Shoot* ShootTable::getShoot(unsigned int i) const {
    return i < m_entries.size() ? &m_entries[i].shoot : nullptr;
}

int ShootTable::getAddress(unsigned int i) const {
    return i < m_entries.size() ? m_entries[i].address : -1;
}

unsigned int ShootTable::getShootCount() const {
    return static_cast<unsigned int>(m_entries.size());
}

int ShootTable::getTableSize() const {
    return m_entries.empty() ? 0 : m_entries.back().address + Shoot::getSize();
}

const int* ShootTable::getData() const {
    return m_table.data();
}

int ShootTable::getMaxTxTime(int type) const {
    int longest = 0;
    for (const Entry& entry : m_entries) {
        if (entry.shoot.getType() == type) {
            longest = std::max(longest, entry.shoot.getTimeTillCenterAperture());
        }
    }
    return longest;
}

void ShootTable::deleteAll() {
    m_entries.clear();
    m_index.clear();
}

bool ShootTable::removeLastShoot() {
    if (m_entries.empty()) {
        return false;
    }
    // The next add writes at the new last entry's end, over the removed record.
    m_entries.pop_back();
    return true;
}
