#include <vrk_seq/EnvelopeTable.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ByteField.h"

namespace {

// Entries are unsigned bytes: a value beyond them stops at their ends.
char asByte(int64_t value) {
    return static_cast<char>(vrk::seq::saturateToByte(value));
}

}  // namespace

void EnvelopeTable::createLinear() {
    m_table.resize(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        m_table[static_cast<size_t>(i)] = asByte(i / 64);
    }
}

void EnvelopeTable::createConstant(char value) {
    m_table.assign(kEntries, value);
}

void EnvelopeTable::createLog(int start, int saturationPercent, int gammaCode, int floor) {
    int64_t end = static_cast<int64_t>(saturationPercent) * kEntries / 100;
    if (end <= start) {
        end = static_cast<int64_t>(start) + 1;
    }
    const double gamma = gammaCode < 9 ? gammaCode * 0.05 + 0.6 : (gammaCode - 8) * 0.25 + 1.0;
    const double exponent = 1.0 / gamma;
    m_table.resize(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        int64_t entry = 255;
        if (i < start) {
            entry = 0;
        } else if (i < end) {
            const double x = static_cast<double>(i - start) / static_cast<double>(end - start);
            const int rise = vrk::truncateToInt((255.0 - floor) * std::pow(x, exponent));
            entry = std::min<int64_t>(static_cast<int64_t>(rise) + floor, 255);
        }
        m_table[static_cast<size_t>(i)] = asByte(entry);
    }
}

bool EnvelopeTable::createFromData(const char* data, int size) {
    // The board addresses its compression memory with 14 bits: a longer table
    // would wrap round and overwrite its own first entries, a shorter one
    // would leave the last table's entries behind its end.
    if (data == nullptr || size != kEntries) {
        return false;
    }
    m_table.assign(data, data + size);
    return true;
}
