/*
 * Keeps the board's rayline records as a bit-packed table and writes named fields, raw bit ranges
 * and MUX selections into them. Each record has three parts at fixed bit offsets. Where a field
 * sits within its part depends on whether the module uses the wide or the narrow record, and
 * kFields gives that place for each field. The buffer holds one byte of record per int element,
 * with each record's highest byte first, and it grows in steps as lines past its capacity are
 * written. A value that does not fit its width or the record is refused and sets a flag that stays
 * set until clearTable or create.
 */
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Part-1 sizes in bits of the wide (module version 3) and narrow records.
constexpr int kWidePart1Bits = 976;
constexpr int kNarrowPart1Bits = 520;
constexpr int kPart0Bits = 24;

// Records the table has room for after create, and the growth step and
// headroom in records.
constexpr int kInitialRecords = 8192;
constexpr int kGrowthRecords = 256;
constexpr int kGrowthHeadroom = 10;

// Channels a MUX selection can name.
constexpr int kMux32Channels = 32;
constexpr int kMux64Channels = 64;

// bit is counted from the start of the field's part, not of the record.
struct FieldPlace {
    int bit;
    int width;  // 0: the field does not exist on this record
};

struct FieldLayout {
    int part;
    FieldPlace wide;
    FieldPlace narrow;
};

constexpr FieldPlace kNone{0, 0};

// Indexed by raylineParam.
constexpr FieldLayout kFields[] = {
    {0, {16, 8}, {16, 8}},     {0, {0, 16}, {0, 16}},     {2, {18, 9}, {17, 9}},
    {2, {0, 18}, {0, 17}},     {1, {0, 8}, {0, 8}},       {1, {446, 16}, {379, 11}},
    {1, {8, 18}, {8, 17}},     {1, {26, 12}, {25, 12}},   {1, {38, 18}, {37, 17}},
    {1, {56, 12}, {54, 12}},   {1, {68, 12}, {66, 12}},   {1, {80, 8}, {78, 8}},
    {1, {88, 18}, {86, 17}},   {1, {106, 9}, {103, 9}},   {1, {115, 9}, {112, 9}},
    {1, {124, 18}, {121, 17}}, {1, {142, 16}, {138, 16}}, {1, {262, 3}, {258, 3}},
    {1, {256, 6}, {252, 6}},   {1, {265, 1}, {261, 1}},   {1, {266, 1}, kNone},
    {1, {158, 12}, {154, 12}}, {1, {170, 12}, {166, 12}}, {1, {182, 12}, {178, 12}},
    {1, {194, 12}, {190, 12}}, {1, {206, 6}, {202, 6}},   {1, {212, 6}, {208, 6}},
    {1, {218, 6}, {214, 6}},   {1, {224, 6}, {220, 6}},   {1, {230, 3}, {226, 3}},
    {1, {233, 3}, {229, 3}},   {1, {236, 3}, {232, 3}},   {1, {239, 3}, {235, 3}},
    {1, {242, 3}, {238, 3}},   {1, {245, 3}, {241, 3}},   {1, {248, 3}, {244, 3}},
    {1, {251, 3}, {247, 3}},   {1, {254, 1}, {250, 1}},   {1, {255, 1}, {251, 1}},
    {1, {267, 3}, {262, 3}},   {1, {270, 6}, {265, 6}},   {1, {276, 8}, {271, 8}},
    {1, {284, 2}, {279, 2}},   {1, {298, 4}, {295, 4}},   {1, {598, 4}, kNone},
    {1, {595, 1}, {491, 1}},   {1, {596, 1}, kNone},      {1, {579, 16}, {475, 16}},
    {1, {526, 16}, {422, 16}}, {1, {430, 16}, {363, 16}}, {1, {286, 12}, {281, 14}},
    {1, {542, 4}, {438, 4}},   {1, {546, 16}, {442, 16}}, {1, {562, 16}, {458, 16}},
    {1, {578, 1}, {474, 1}},   {1, {597, 1}, {492, 1}},   {1, {938, 1}, {493, 1}},
    {1, {939, 1}, {494, 1}},   {1, {940, 2}, {495, 2}},   {1, {942, 2}, {497, 2}},
    {1, {944, 16}, {499, 16}}, {1, {960, 14}, kNone},     {1, {974, 1}, kNone},
    {1, {975, 4}, kNone},      {1, {979, 4}, kNone},
};
constexpr int kFieldCount = static_cast<int>(sizeof(kFields) / sizeof(kFields[0]));
// Keeps kFields at one row for each raylineParam up to mlaMaskB, so a field added without a row
// fails to build.
static_assert(kFieldCount == mlaMaskB + 1);

bool isWide(int moduleVersion) {
    // Only module version 3 has the wide record; every other version, unknown ones included, gets
    // the narrow layout.
    return moduleVersion == 3;
}

FieldPlace placeOf(int field, int moduleVersion) {
    if (field < 0 || field >= kFieldCount) {
        // An unknown field gets width 0, which a write treats as a field this record lacks.
        return kNone;
    }
    return isWide(moduleVersion) ? kFields[field].wide : kFields[field].narrow;
}

// MUX selection per channel: 0 for every channel no entry names.
std::vector<int> selectionPerChannel(const int* channels, const int* selections, int count,
                                     int channelCount) {
    std::vector<int> sel(static_cast<size_t>(channelCount), 0);
    if (channels == nullptr || selections == nullptr) {
        return sel;
    }
    // A later entry for the same channel overwrites an earlier one, and channels outside 0 to
    // channelCount - 1 are skipped.
    for (int k = 0; k < count; ++k) {
        if (channels[k] >= 0 && channels[k] < channelCount) {
            sel[static_cast<size_t>(channels[k])] = selections[k];
        }
    }
    return sel;
}

}  // namespace

RaylineParameterSet::RaylineParameterSet(int moduleVersion) : m_moduleVersion(moduleVersion) {
    const int part1Bits = isWide(moduleVersion) ? kWidePart1Bits : kNarrowPart1Bits;
    // Part 0 fills the first 24 bits, part 1 follows at bit 24, and part 2 starts right after part
    // 1: at bit 1000 on the wide record and at bit 544 on the narrow one.
    setPartOffsets(0, kPart0Bits, kPart0Bits + part1Bits);
}

RaylineParameterSet::~RaylineParameterSet() {
    release();
}

void RaylineParameterSet::create(int recordBits) {
    // recordBits / 8 is the record's byte count at one byte per buffer element, so a 1024-bit
    // record takes 128 elements.
    m_wordsPerRecord = std::max(recordBits / 8, 0);
    m_lineCount = 0;
    m_valueRefused = false;
    m_buffer.clear();
    m_capacity = 0;
    const int64_t words = static_cast<int64_t>(m_wordsPerRecord) * kInitialRecords;
    // With zero bytes per record, or a size an int cannot index, the buffer stays empty and every
    // later write is refused.
    if (words < 1 || words > std::numeric_limits<int>::max()) {
        return;
    }
    try {
        m_buffer.assign(static_cast<size_t>(words), 0);
        m_capacity = static_cast<int>(words);
    } catch (const std::bad_alloc&) {
        m_buffer.clear();
    }
}

void RaylineParameterSet::clearTable() {
    // Zeroes the records but keeps the buffer's size and the line count.
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    m_valueRefused = false;
}

void RaylineParameterSet::release() {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_capacity = 0;
}

void RaylineParameterSet::setPartOffsets(int part0, int part1, int part2) {
    m_partOffset[0] = part0;
    m_partOffset[1] = part1;
    m_partOffset[2] = part2;
}

const int* RaylineParameterSet::getBuffer() const {
    return m_buffer.empty() ? nullptr : m_buffer.data();
}

bool RaylineParameterSet::setRaylineParameter(int line, int part, raylineParam field, int value) {
    const FieldPlace place = placeOf(field, m_moduleVersion);
    // The duration is stored 4 ticks short, saturating at the int range: 1000 is written as 996.
    if (field == lineDuration) {
        value = vrk::saturateToInt(static_cast<int64_t>(value) - 4);
    }
    const bool written = setRaylineParameter(line, part, place.bit, value, place.width);
    // The flag is sticky: a single value that did not fit marks the table until clearTable or
    // create.
    m_valueRefused = m_valueRefused || !written;
    return written;
}

int RaylineParameterSet::fieldWidth(raylineParam field, int moduleVersion) {
    return placeOf(field, moduleVersion).width;
}

bool RaylineParameterSet::grow(int line) {
    const int64_t needed = (static_cast<int64_t>(line) + kGrowthHeadroom) * m_wordsPerRecord;
    if (m_capacity > needed) {
        return true;
    }
    const int64_t words = (static_cast<int64_t>(line) + kGrowthRecords) * m_wordsPerRecord;
    if (words > std::numeric_limits<int>::max()) {
        return false;
    }
    try {
        // The records added are zero, like those of a fresh table.
        m_buffer.resize(static_cast<size_t>(words), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_capacity = static_cast<int>(words);
    return true;
}

bool RaylineParameterSet::setRaylineParameter(int line, int part, int bitOffset, int value,
                                              int width) {
    if (m_buffer.empty() || line < 0 || part < 0 || part > 2) {
        return false;
    }
    if (!grow(line)) {
        return false;
    }
    // The line counts as written even when the field turns out absent or the value is refused.
    m_lineCount = std::max(m_lineCount, line + 1);
    if (width < 1) {
        // Width 0 marks a field this record form lacks: the write succeeds and stores nothing.
        return true;
    }
    // A field of 32 bits or more takes any value; a narrower one refuses a
    // value with bits above its width, unless the value's top four bits are
    // set (negative values are stored in two's complement).
    const uint32_t raw = static_cast<uint32_t>(value);
    // With width 8, the value 300 is refused because 300 >> 8 is 1, while -5 is accepted and
    // stored as its low byte 0xFB.
    if (width < 32 && (value >> width) != 0 && (raw & 0xF0000000u) == 0) {
        return false;
    }
    const int64_t bit = static_cast<int64_t>(m_partOffset[part]) + bitOffset;
    const int64_t recordBits = static_cast<int64_t>(m_wordsPerRecord) * 8;
    if (bit < 0 || bit + width > recordBits) {
        return false;
    }

    // Bit 0 of the record is in the record's last element, and each higher byte is in the element
    // before it.
    int64_t word = (static_cast<int64_t>(line) + 1) * m_wordsPerRecord - 1 - bit / 8;
    int firstBit = static_cast<int>(bit % 8);
    int64_t remaining = value;
    int left = width;
    // Each pass fills one byte from firstBit upward, then moves to the preceding element. Bit 30
    // with width 12 puts 2 bits into bits 6 and 7 of byte 3 (counted from the record's end), 8
    // bits into byte 4 and the last 2 bits into byte 5.
    while (left > 0) {
        const int take = std::min(8 - firstBit, left);
        const uint32_t mask = ((1u << take) - 1u) << firstBit;
        uint32_t current = static_cast<uint32_t>(m_buffer[static_cast<size_t>(word)]);
        current = (current & ~mask) | ((static_cast<uint32_t>(remaining) << firstBit) & mask);
        m_buffer[static_cast<size_t>(word)] = static_cast<int32_t>(current);
        remaining >>= take;
        left -= take;
        firstBit = 0;
        --word;
    }
    return true;
}

bool RaylineParameterSet::clearOfNamedFields(const std::vector<BitWrite>& writes) const {
    // Raw writes are checked against part 1 only, whose size is the gap between the part-1 and
    // part-2 offsets.
    const int part1Bits = m_partOffset[2] - m_partOffset[1];
    for (const BitWrite& w : writes) {
        if (w.bit < 0 || w.bit + w.width > part1Bits) {
            return false;
        }
        for (int field = 0; field < kFieldCount; ++field) {
            const FieldPlace place = placeOf(field, m_moduleVersion);
            if (kFields[field].part != 1 || place.width == 0) {
                continue;
            }
            // Two half-open bit ranges overlap when each starts before the other ends.
            if (w.bit < place.bit + place.width && place.bit < w.bit + w.width) {
                return false;
            }
        }
    }
    return true;
}

void RaylineParameterSet::writePart1(int line, const std::vector<BitWrite>& writes) {
    // A selection laid out for the other record format would overwrite the
    // named fields of this one: it is refused as a whole.
    if (!clearOfNamedFields(writes)) {
        return;
    }
    for (const BitWrite& w : writes) {
        setRaylineParameter(line, 1, w.bit, w.value, w.width);
    }
}

void RaylineParameterSet::setRaylineSelMux(int line, const int* channels, const int* selections,
                                           int mask, int muxBit, int maskBit, int count) {
    const std::vector<int> sel = selectionPerChannel(channels, selections, count, kMux32Channels);
    // Channel order inside the four groups of eight channels.
    constexpr int kGroupShift[4] = {0, 2, 1, 3};
    std::vector<BitWrite> writes;
    // Each group is a 16-bit field: its low byte holds bit 0 of eight channels' selections and its
    // high byte holds bit 1. Group g takes channel 3 - kGroupShift[g] and every fourth channel
    // after it, so group 1 holds channels 1, 5, ..., 29. Channel 5 with selection 2 therefore sets
    // bit 1 of group 1's high byte.
    for (int g = 0; g < 4; ++g) {
        for (int b = 0; b < 2; ++b) {
            int byte = 0;
            for (int k = 0; k < 8; ++k) {
                byte |= ((sel[static_cast<size_t>(4 * k + 3 - kGroupShift[g])] >> b) & 1) << k;
            }
            writes.push_back({muxBit + 16 * g + 8 * b, byte, 8});
        }
    }
    // The 32-bit channel mask goes in as four bytes, lowest first at maskBit.
    for (int i = 0; i < 4; ++i) {
        writes.push_back({maskBit + 8 * i, (mask >> (8 * i)) & 255, 8});
    }
    writePart1(line, writes);
}

void RaylineParameterSet::setRaylineSelMux64(int line, const int* channels, const int* selections,
                                             int maskLow, int maskHigh, int muxBit, int maskBit,
                                             int count) {
    const std::vector<int> sel = selectionPerChannel(channels, selections, count, kMux64Channels);
    std::vector<BitWrite> writes;
    // Channels 0 to count - 1 are written, at most 64; a channel that no entry names gets
    // selection 0.
    const int channelsWritten = std::clamp(count, 0, kMux64Channels);
    for (int i = 0; i < channelsWritten; ++i) {
        // Channels 32-63 sit in the two bits after those of channels 0-31.
        const int bit = i < 32 ? muxBit + 4 * i : muxBit + 4 * i - 126;
        // Channel 33 lands at muxBit + 6, beside channel 1 at muxBit + 4.
        writes.push_back({bit, sel[static_cast<size_t>(i)], 2});
    }
    // Both masks are 32-bit writes, so any value fits.
    writes.push_back({maskBit, maskLow, 32});
    writes.push_back({maskBit + 32, maskHigh, 32});
    writePart1(line, writes);
}

void RaylineParameterSet::setRaylineSelCwMux64(int line, const int* channels, const int* selections,
                                               int bit, int count) {
    const std::vector<int> sel = selectionPerChannel(channels, selections, count, kMux64Channels);
    std::vector<BitWrite> writes;
    const int channelsWritten = std::clamp(count, 0, kMux64Channels);
    for (int i = 0; i < channelsWritten; ++i) {
        // Each channel's selection fills both two-bit halves of its four-bit slot.
        writes.push_back({bit + 4 * i, sel[static_cast<size_t>(i)], 2});
        writes.push_back({bit + 4 * i + 2, sel[static_cast<size_t>(i)], 2});
    }
    writePart1(line, writes);
}
