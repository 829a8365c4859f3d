#pragma once

#include <vrk_seq/RaylineParameterSet.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace modestest {

// Reads rayline records back by field name, from the word form the driver
// loads: a record of R bits fills R / 8 words, record byte b in the low 8
// bits of word R / 8 - 1 - b. The wide record (module version 3) has 129
// words, the narrow one 72. The field places are written out here on their
// own, so that a test compares the table's writer with a second reading of
// the record layout.
class RaylineDecoder {
  public:
    struct Place {
        int part;   // 0, 1 or 2
        int bit;    // inside the part
        int width;  // 0: the record has no such field
    };

    static constexpr int kWideWords = 129;
    static constexpr int kNarrowWords = 72;

    // Records of `wordsPerRecord` words, as many as the words hold.
    RaylineDecoder(std::vector<int32_t> words, int wordsPerRecord)
        : m_words(std::move(words)), m_wordsPerRecord(wordsPerRecord) {
        if (wordsPerRecord != kWideWords && wordsPerRecord != kNarrowWords) {
            throw std::invalid_argument("no rayline record has " + std::to_string(wordsPerRecord) +
                                        " words");
        }
        m_lineCount = static_cast<int>(m_words.size()) / wordsPerRecord;
    }

    // The records of a table, as Load would send them.
    explicit RaylineDecoder(const RaylineParameterSet& table)
        : RaylineDecoder(copyRecords(table), table.getWordsPerRecord()) {}

    int lineCount() const { return m_lineCount; }
    bool wide() const { return m_wordsPerRecord == kWideWords; }
    int wordsPerRecord() const { return m_wordsPerRecord; }

    // Bit offset of a part inside the record.
    int partOffset(int part) const {
        return part == 0 ? 0 : part == 1 ? 24 : 24 + (wide() ? 976 : 520);
    }

    static Place place(raylineParam field, bool wide) {
        const Field& f = fieldAt(static_cast<int>(field));
        return wide ? Place{f.part, f.wideBit, f.wideWidth}
                    : Place{f.part, f.narrowBit, f.narrowWidth};
    }
    static raylineParam fieldNamed(const std::string& name) {
        for (int i = 0; i < kFieldCount; ++i) {
            if (name == fields()[i].name) {
                return static_cast<raylineParam>(i);
            }
        }
        throw std::out_of_range("no rayline field named " + name);
    }
    static const char* nameOf(raylineParam field) { return fieldAt(static_cast<int>(field)).name; }

    // `width` bits from a bit offset of the record, least significant first.
    uint32_t bits(int line, int recordBit, int width) const {
        if (line < 0 || line >= m_lineCount || recordBit < 0 || width < 0 || width > 32 ||
            recordBit + width > 8 * m_wordsPerRecord) {
            throw std::out_of_range("bits " + std::to_string(recordBit) + "+" +
                                    std::to_string(width) + " of line " + std::to_string(line));
        }
        uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int b = recordBit + i;
            const int32_t word = m_words[static_cast<size_t>(line * m_wordsPerRecord +
                                                             m_wordsPerRecord - 1 - b / 8)];
            value |= static_cast<uint32_t>((word >> (b % 8)) & 1) << i;
        }
        return value;
    }
    uint32_t bits(int line, int part, int bit, int width) const {
        return bits(line, partOffset(part) + bit, width);
    }

    // A named field as stored (the line duration: the ticks minus 4); 0 for
    // a field the record does not have.
    uint32_t field(int line, raylineParam name) const {
        const Place p = place(name, wide());
        return p.width == 0 ? 0 : bits(line, p.part, p.bit, p.width);
    }
    uint32_t field(int line, const std::string& name) const {
        return field(line, fieldNamed(name));
    }
    // The field read as a two's complement number of its width.
    int32_t signedField(int line, raylineParam name) const {
        const int width = place(name, wide()).width;
        const uint32_t value = field(line, name);
        if (width == 0 || width == 32 || (value >> (width - 1) & 1) == 0) {
            return static_cast<int32_t>(value);
        }
        return static_cast<int32_t>(value | ~((uint32_t{1} << width) - 1));
    }
    // The line duration in 25 ns ticks.
    int lineDurationTicks(int line) const {
        return static_cast<int>(field(line, lineDuration)) + 4;
    }

    // Every field the record has, by name.
    std::map<std::string, uint32_t> record(int line) const {
        std::map<std::string, uint32_t> values;
        for (int i = 0; i < kFieldCount; ++i) {
            if (place(static_cast<raylineParam>(i), wide()).width > 0) {
                values[fields()[i].name] = field(line, static_cast<raylineParam>(i));
            }
        }
        return values;
    }

    // MUX selection areas of part 1. 64 channels: two bits per channel from
    // bit 302, masks of channels 0-31 and 32-63 at bits 462 and 494.
    int muxSelection64(int line, int channel) const {
        const int bit = channel < 32 ? 302 + 4 * channel : 302 + 4 * (channel - 32) + 2;
        return static_cast<int>(bits(line, 1, bit, 2));
    }
    uint32_t channelMask64(int line, int half) const {
        return bits(line, 1, half == 0 ? 462 : 494, 32);
    }
    // 32 channels: groups g of two bytes at 299 + 16 g, bit k of a byte the
    // channel 4k + 3 - t (t = 0, 2, 1, 3 for g = 0 to 3); the mask at 390.
    int muxSelection32(int line, int channel) const {
        static constexpr int kGroupOfT[4] = {0, 2, 1, 3};
        const int group = kGroupOfT[3 - channel % 4];
        const int k = channel / 4;
        const uint32_t low = bits(line, 1, 299 + 16 * group + k, 1);
        const uint32_t high = bits(line, 1, 299 + 16 * group + 8 + k, 1);
        return static_cast<int>(low | high << 1);
    }
    uint32_t channelMask32(int line) const { return bits(line, 1, 390, 32); }

  private:
    struct Field {
        const char* name;
        int part;
        int wideBit;
        int wideWidth;
        int narrowBit;
        int narrowWidth;
    };
    static constexpr int kFieldCount = 65;

    static const Field* fields() {
        static constexpr Field kFields[kFieldCount] = {
            {"lineControl", 0, 16, 8, 16, 8},
            {"lineDuration", 0, 0, 16, 0, 16},
            {"tempoBeforeShoot", 2, 18, 9, 17, 9},
            {"nextShootAddress", 2, 0, 18, 0, 17},
            {"fixed4", 1, 0, 8, 0, 8},
            {"shootEndTime", 1, 446, 16, 379, 11},
            {"compoundAddress", 1, 8, 18, 8, 17},
            {"compoundSize", 1, 26, 12, 25, 12},
            {"tgcAddress", 1, 38, 18, 37, 17},
            {"tgcSize", 1, 56, 12, 54, 12},
            {"lateralTgc", 1, 68, 12, 66, 12},
            {"rxStartDelay", 1, 80, 8, 78, 8},
            {"focusAddress", 1, 88, 18, 86, 17},
            {"focusRows", 1, 106, 9, 103, 9},
            {"fifoLoadTime", 1, 115, 9, 112, 9},
            {"fixed15", 1, 124, 18, 121, 17},
            {"sampleCount", 1, 142, 16, 138, 16},
            {"identicalLinesCode", 1, 262, 3, 258, 3},
            {"fixed18", 1, 256, 6, 252, 6},
            {"repeatLine", 1, 265, 1, 261, 1},
            {"fixed20", 1, 266, 1, 0, 0},
            {"firAddressA", 1, 158, 12, 154, 12},
            {"firAddressB", 1, 170, 12, 166, 12},
            {"firAddressC", 1, 182, 12, 178, 12},
            {"firAddressD", 1, 194, 12, 190, 12},
            {"firLengthA", 1, 206, 6, 202, 6},
            {"firLengthB", 1, 212, 6, 208, 6},
            {"firLengthC", 1, 218, 6, 214, 6},
            {"firLengthD", 1, 224, 6, 220, 6},
            {"firShiftA", 1, 230, 3, 226, 3},
            {"firShiftB", 1, 233, 3, 229, 3},
            {"firShiftC", 1, 236, 3, 232, 3},
            {"firShiftD", 1, 239, 3, 235, 3},
            {"firDecimationA", 1, 242, 3, 238, 3},
            {"firDecimationB", 1, 245, 3, 241, 3},
            {"firDecimationC", 1, 248, 3, 244, 3},
            {"firDecimationD", 1, 251, 3, 247, 3},
            {"dopplerLine", 1, 254, 1, 250, 1},
            {"compoundBeforeCompression", 1, 255, 1, 251, 1},
            {"hilbertPhase", 1, 267, 3, 262, 3},
            {"sampleClockDivider", 1, 270, 6, 265, 6},
            {"fixed41", 1, 276, 8, 271, 8},
            {"dataFormat", 1, 284, 2, 279, 2},
            {"fixed43", 1, 298, 4, 295, 4},
            {"fixed44", 1, 598, 4, 0, 0},
            {"cwLine", 1, 595, 1, 491, 1},
            {"cwLineExtra", 1, 596, 1, 0, 0},
            {"tempoDelay", 1, 579, 16, 475, 16},
            {"postAcquisitionTime", 1, 526, 16, 422, 16},
            {"nextLineSetupTime", 1, 430, 16, 363, 16},
            {"lineWords", 1, 286, 12, 281, 14},
            {"lineStartCode", 1, 542, 4, 438, 4},
            {"outputMin", 1, 546, 16, 442, 16},
            {"outputMax", 1, 562, 16, 458, 16},
            {"fixed54", 1, 578, 1, 474, 1},
            {"motorStep", 1, 597, 1, 492, 1},
            {"fixed56", 1, 938, 1, 493, 1},
            {"frameTag", 1, 939, 1, 494, 1},
            {"processingPath", 1, 940, 2, 495, 2},
            {"rfDecimation", 1, 942, 2, 497, 2},
            {"interleaveGap", 1, 944, 16, 499, 16},
            {"frameNumberWrap", 1, 960, 14, 0, 0},
            {"fixed62", 1, 974, 1, 0, 0},
            {"mlaMaskA", 1, 975, 4, 0, 0},
            {"mlaMaskB", 1, 979, 4, 0, 0},
        };
        return kFields;
    }
    static const Field& fieldAt(int i) {
        if (i < 0 || i >= kFieldCount) {
            throw std::out_of_range("no rayline field " + std::to_string(i));
        }
        return fields()[i];
    }
    static std::vector<int32_t> copyRecords(const RaylineParameterSet& table) {
        const int* buffer = table.getBuffer();
        const int count = table.getLineCount() * table.getWordsPerRecord();
        return buffer != nullptr && count > 0 ? std::vector<int32_t>(buffer, buffer + count)
                                              : std::vector<int32_t>{};
    }

    std::vector<int32_t> m_words;
    int m_wordsPerRecord;
    int m_lineCount = 0;
};

}  // namespace modestest
