/*
 * Builds compound filter entries, each made of four parallel reception curves, and packs them into
 * one word table for loading. The add methods append entries to m_entries, with every curve capped
 * at the points a line's size field can reach. buildDataTableToLoad must run before getData,
 * getFilterBaseAddr or getFilterSize report those entries, because it alone fills the table, the
 * base addresses and the sizes. Each point becomes one 32-bit word, curve4 in the top byte down to
 * curve1 in the lowest.
 */
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cstdint>

#include "ByteField.h"
#include "LinearRamp.h"

namespace {

// A line reaches as many points of an entry as its size field (points - 1)
// holds, the same on every board generation.
int maxEntryPoints() {
    return 1 << RaylineParameterSet::fieldWidth(compoundSize, 3);
}

// Appends an n-point ramp from a to b, or as much of it as a line reaches:
// points past that would only make the entry's size wrap in the line.
void appendRamp(DynamicReceptionFunction& curve, int from, int to, int points) {
    // A curve already at the cap gets no points. The values still follow the full n-point ramp, so
    // a ramp that is cut short stops before reaching b.
    const int reached = std::min(points, maxEntryPoints() - curve.GetSize());
    for (int i = 0; i < reached; ++i) {
        const int value = vrk::seq::rampValue(from, to, i, points);
        curve.AddLinearSegment(value, value, 1);
    }
}

// Same cap as appendRamp, applied to a constant run; the count arrives in 64 bits because callers
// pass differences such as zone1End - rampPoints.
void addFlat(DynamicReceptionFunction& curve, int value, int64_t points) {
    const int64_t room = maxEntryPoints() - curve.GetSize();
    curve.AddLinearSegment(value, value, static_cast<int>(std::min(points, room)));
}

// Weights and the fourth value are unsigned bytes of the word.
uint32_t byteAt(const std::vector<int>& values, size_t k) {
    // A curve with fewer points than curve1 supplies 0 in its byte for each point it lacks.
    return k < values.size() ? vrk::seq::saturateToByte(values[k]) : 0u;
}

}  // namespace

FilterCompoundTable::~FilterCompoundTable() {
    deleteAll();
}

// The base addresses and sizes are kept until the next buildDataTableToLoad.
void FilterCompoundTable::deleteAll() {
    m_entries.clear();
    m_table.clear();
    m_table.shrink_to_fit();
}

void FilterCompoundTable::addConstant(int curve1, int curve2, int curve3, int curve4) {
    Entry entry;
    entry.curve1.CreateLinear(curve1, curve1, 3);
    entry.curve2.CreateLinear(curve2, curve2, 3);
    entry.curve3.CreateLinear(curve3, curve3, 3);
    entry.curve4.CreateLinear(curve4, curve4, 3);
    m_entries.push_back(std::move(entry));
}

// At least 2 points, so each ramp has both ends. Curve1 ramps a to b while curve2 ramps b to a;
// curve3 stays 0 and curve4 stays c.
void FilterCompoundTable::addComplementLinear(int a, int b, int c, int points) {
    const int n = std::max(points, 2);
    Entry entry;
    appendRamp(entry.curve1, a, b, n);
    appendRamp(entry.curve2, b, a, n);
    addFlat(entry.curve3, 0, n);
    addFlat(entry.curve4, c, n);
    m_entries.push_back(std::move(entry));
}

void FilterCompoundTable::addTripleFilterCurve(int offLevel, int onLevel, int zone1End,
                                               int zone2End, int zone3End, int crossfade,
                                               bool fixedMix, int mix2, int mix3, int, int,
                                               int mix1, int, int rampStartPercent, int rampPoints,
                                               int, int level4, int, int) {
    Entry entry;
    // The fourth value rises from a percentage of its level to the level.
    const float startFraction = static_cast<float>(rampStartPercent) * 0.01f;
    const int rampStart = vrk::truncateToInt(static_cast<float>(level4) * startFraction);
    appendRamp(entry.curve4, rampStart, level4, rampPoints);

    // Curves 1 to 3 each hold offLevel plus a percentage of the on-off span; off 10, on 110 and
    // mix1 50 give 10 + 50 * 100 / 100 = 60. Curve4 continues flat, so that its ramp and its flat
    // run together last zone1End points. The unnamed parameters are not read.
    if (fixedMix) {
        const int64_t span = static_cast<int64_t>(onLevel) - offLevel;
        const auto mixed = [&](int percent) {
            return vrk::saturateToInt(offLevel + percent * span / 100);
        };
        addFlat(entry.curve1, mixed(mix1), zone1End);
        addFlat(entry.curve2, mixed(mix2), zone1End);
        addFlat(entry.curve3, mixed(mix3), zone1End);
        addFlat(entry.curve4, level4, int64_t{zone1End} - rampPoints);
    } else {
        // Three zones of at least 3 points each, joined by crossfades that ramp one curve down
        // while the next rises. Curve1 is on in zone 1, curve2 in zone 2 and curve3 in zone 3. For
        // example, zone1End 100 with crossfade 20 gives a first zone of 90 points.
        const int64_t zone1 = std::max<int64_t>(int64_t{zone1End} - crossfade / 2, 3);
        const int64_t zone2 = std::max<int64_t>(int64_t{zone2End} - crossfade / 2, 3);
        const int64_t zone3 = std::max<int64_t>(int64_t{zone3End} - crossfade, 3);

        addFlat(entry.curve1, onLevel, zone1);
        addFlat(entry.curve2, offLevel, zone1);
        addFlat(entry.curve3, offLevel, zone1);
        addFlat(entry.curve4, level4, zone1 - rampPoints);

        appendRamp(entry.curve1, onLevel, offLevel, crossfade);
        appendRamp(entry.curve2, offLevel, onLevel, crossfade);
        addFlat(entry.curve3, offLevel, crossfade);
        addFlat(entry.curve4, level4, crossfade);

        addFlat(entry.curve1, offLevel, zone2);
        addFlat(entry.curve2, onLevel, zone2);
        addFlat(entry.curve3, offLevel, zone2);
        addFlat(entry.curve4, level4, zone2);

        addFlat(entry.curve1, offLevel, crossfade);
        appendRamp(entry.curve2, onLevel, offLevel, crossfade);
        appendRamp(entry.curve3, offLevel, onLevel, crossfade);
        addFlat(entry.curve4, level4, crossfade);

        addFlat(entry.curve1, offLevel, zone3);
        addFlat(entry.curve2, offLevel, zone3);
        addFlat(entry.curve3, onLevel, zone3);
        addFlat(entry.curve4, level4, zone3);
    }
    m_entries.push_back(std::move(entry));
}

// Only curve1's length sets each entry's point count, because k runs over curve1's values.
void FilterCompoundTable::buildDataTableToLoad() {
    m_table.clear();
    m_baseAddresses.clear();
    m_sizes.clear();
    // Allocated and sent at twice the number of points; the words past the
    // last point are 0.
    m_table.assign(static_cast<size_t>(getSize()), 0);
    // Base addresses are running totals of the earlier entries' points. Entries of 3 and 5 points
    // get base addresses 0 and 3, sizes 2 and 4, and a table of 16 words of which 8 are filled.
    size_t word = 0;
    for (const Entry& entry : m_entries) {
        const std::vector<int>& c1 = entry.curve1.GetValues();
        const std::vector<int>& c2 = entry.curve2.GetValues();
        const std::vector<int>& c3 = entry.curve3.GetValues();
        const std::vector<int>& c4 = entry.curve4.GetValues();
        m_baseAddresses.push_back(static_cast<int>(word));
        m_sizes.push_back(static_cast<int>(c1.size()) - 1);
        for (size_t k = 0; k < c1.size(); ++k) {
            const uint32_t packed =
                byteAt(c4, k) << 24 | byteAt(c3, k) << 16 | byteAt(c2, k) << 8 | byteAt(c1, k);
            m_table[word++] = static_cast<int>(packed);
        }
    }
}

int* FilterCompoundTable::getData() {
    // Null until buildDataTableToLoad has filled the table, and again after deleteAll.
    return m_table.empty() ? nullptr : m_table.data();
}

int FilterCompoundTable::getSize() const {
    int64_t points = 0;
    for (const Entry& entry : m_entries) {
        points += entry.curve1.GetSize();
    }
    return vrk::saturateToInt(2 * points);
}

int FilterCompoundTable::getFilterBaseAddr(int entry) const {
    // An index outside the entries last built gives 0, the same value as the first entry's base
    // address.
    return entry >= 0 && entry < static_cast<int>(m_baseAddresses.size())
               ? m_baseAddresses[static_cast<size_t>(entry)]
               : 0;
}

int FilterCompoundTable::getFilterSize(int entry) const {
    return entry >= 0 && entry < static_cast<int>(m_sizes.size())
               ? m_sizes[static_cast<size_t>(entry)]
               : 0;
}
