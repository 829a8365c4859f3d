#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// Named fields of a rayline record. Their place and width depend on the
// record format: the wide record of module version 3 or the narrow record of
// the earlier boards, where a few fields do not exist.
enum raylineParam : int {
    lineControl = 0,
    lineDuration = 1,
    tempoBeforeShoot = 2,
    nextShootAddress = 3,
    fixed4 = 4,
    shootEndTime = 5,
    compoundAddress = 6,
    compoundSize = 7,
    tgcAddress = 8,
    tgcSize = 9,
    lateralTgc = 10,
    rxStartDelay = 11,
    focusAddress = 12,
    focusRows = 13,
    fifoLoadTime = 14,
    fixed15 = 15,
    sampleCount = 16,
    identicalLinesCode = 17,
    fixed18 = 18,
    repeatLine = 19,
    fixed20 = 20,
    firAddressA = 21,
    firAddressB = 22,
    firAddressC = 23,
    firAddressD = 24,
    firLengthA = 25,
    firLengthB = 26,
    firLengthC = 27,
    firLengthD = 28,
    firShiftA = 29,
    firShiftB = 30,
    firShiftC = 31,
    firShiftD = 32,
    firDecimationA = 33,
    firDecimationB = 34,
    firDecimationC = 35,
    firDecimationD = 36,
    dopplerLine = 37,
    compoundBeforeCompression = 38,
    hilbertPhase = 39,
    sampleClockDivider = 40,
    fixed41 = 41,
    dataFormat = 42,
    fixed43 = 43,
    fixed44 = 44,
    cwLine = 45,
    cwLineExtra = 46,
    tempoDelay = 47,
    postAcquisitionTime = 48,
    nextLineSetupTime = 49,
    lineWords = 50,
    lineStartCode = 51,
    outputMin = 52,
    outputMax = 53,
    fixed54 = 54,
    motorStep = 55,
    fixed56 = 56,
    frameTag = 57,
    processingPath = 58,
    rfDecimation = 59,
    interleaveGap = 60,
    frameNumberWrap = 61,
    fixed62 = 62,
    mlaMaskA = 63,
    mlaMaskB = 64,
};

// The rayline records of a sequence in the word form the board's rayline
// memory takes: a record of R bits in three parts (part 0 of 24 bits, part 1,
// part 2 of 32 bits) fills R / 8 words, one record byte in the low 8 bits of
// each word, the bytes in reverse order.
class VRK_SEQ_EXPORT RaylineParameterSet {
  public:
    explicit RaylineParameterSet(int moduleVersion);
    RaylineParameterSet(const RaylineParameterSet&) = delete;
    RaylineParameterSet& operator=(const RaylineParameterSet&) = delete;
    virtual ~RaylineParameterSet();

    // Sizes the table for records of the given bit count, with room for
    // 8192 records, all zero.
    void create(int recordBits);
    // Zeroes the whole table; the line count stays.
    void clearTable();
    // False once a named field written since the last create or clearTable
    // was refused: a record then holds 0 where the board expects that value.
    bool allValuesWritten() const { return !m_valueRefused; }
    void release();

    // Bit offsets of parts 0, 1 and 2 inside a record.
    void setPartOffsets(int part0, int part1, int part2);

    // Writes a named field of the record's format (line duration: the value
    // minus 4). A field the format lacks is written as nothing, with success.
    bool setRaylineParameter(int line, int part, raylineParam field, int value);
    // Writes `width` bits of value at a bit offset of a part. False when the
    // value does not fit, the table cannot grow or the field lies outside
    // the record.
    bool setRaylineParameter(int line, int part, int bitOffset, int value, int width);

    // Bits of a named field in the record format of a module version; 0 when
    // the format lacks the field.
    static int fieldWidth(raylineParam field, int moduleVersion);

    // MUX selection of a 32-channel record: bit planes of the two selection
    // bits and the channel mask.
    void setRaylineSelMux(int line, const int* channels, const int* selections, int mask,
                          int muxBit, int maskBit, int count);
    // MUX selection of a 64-channel record: two bits per channel and the
    // masks of channels 0-31 and 32-63.
    void setRaylineSelMux64(int line, const int* channels, const int* selections, int maskLow,
                            int maskHigh, int muxBit, int maskBit, int count);
    // CW MUX selection of a 64-channel record: each selection written twice.
    void setRaylineSelCwMux64(int line, const int* channels, const int* selections, int bit,
                              int count);

    // The table as the driver loads it: getLineCount() records of
    // getWordsPerRecord() words. Null without a table.
    const int* getBuffer() const;
    int getLineCount() const { return m_lineCount; }
    int getWordsPerRecord() const { return m_wordsPerRecord; }
    // Room of the table in words.
    int getCapacity() const { return m_capacity; }
    int getModuleVersion() const { return m_moduleVersion; }

  private:
    struct BitWrite {
        int bit;
        int value;
        int width;
    };

    // True when every write lies inside part 1 and clear of the named fields
    // of this record's format.
    bool clearOfNamedFields(const std::vector<BitWrite>& writes) const;
    void writePart1(int line, const std::vector<BitWrite>& writes);
    bool grow(int line);

    int m_partOffset[3];
    int m_lineCount = 0;
    int m_capacity = 0;
    std::vector<int32_t> m_buffer;
    int m_wordsPerRecord = 0;
    int m_moduleVersion;
    bool m_valueRefused = false;
};
