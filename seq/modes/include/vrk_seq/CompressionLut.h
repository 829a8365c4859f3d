#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A lookup table that maps every value of an input range of 2^bits values
// through one of ten curve shapes. The envelope table of the B mode chains
// two of them: the 14-bit envelope through the first, its output through the
// second to the byte the board stores.
class VRK_SEQ_EXPORT CompressionLut {
  public:
    enum Shape : int32_t {
        LINEAR = 0,
        CONTRAST = 1,
        GAMMA = 2,
        SIGMOID = 3,
        USER_POINTS = 4,
        KNEE = 5,
        TWO_SIDED_SIGMOID = 6,
        LOGARITHM = 7,
        DECIBEL_WINDOW = 8,
        DECIBEL_CONVERSION = 9,
    };

    static constexpr int kMaxUserPoints = 64;
    // Widest input range a table is built for: 2^24 entries.
    static constexpr int kMaxInputBits = 24;

    // The 592-byte parameter block. d1 to d4 are parameters[0] to [3]; the
    // user points of shape 4 run through all 64 doubles.
    struct Parameters {
        char name[52];
        int32_t shape;
        uint8_t signedOutput;
        uint8_t reserved1[3];
        int32_t bytesPerEntry;
        uint8_t signedInput;
        uint8_t reserved2[3];
        int32_t inputBits;
        int32_t build32Bit;
        int32_t parameterCount;
        double parameters[kMaxUserPoints];
    };

    CompressionLut();
    CompressionLut(const CompressionLut&) = delete;
    CompressionLut& operator=(const CompressionLut&) = delete;
    virtual ~CompressionLut() = default;

    // False, changing nothing, when bytes per entry or input bits is below 1
    // or the input bits exceed kMaxInputBits. Otherwise takes the block, sets
    // the input window to the full input range and marks the parameters changed.
    bool setParameters(const Parameters& parameters);
    // False when low >= high; else each is held inside the input range.
    bool setInputWindow(int low, int high);
    // False when low >= high; else stored unchanged.
    bool setOutputRange(int low, int high);

    // The table (uint8_t entries for 1 byte per entry, uint16_t for 2),
    // computed first when anything changed. Null before setParameters, for a
    // width other than 1 or 2 bytes, or when it cannot be allocated. A shape
    // that refuses its parameters (or is not one of the ten) leaves every
    // entry 0.
    const void* getTable();
    // The 32-bit table when the block asks for one (the entry in each of the
    // three low bytes), else null. Valid after getTable.
    const uint32_t* getTable32() const;
    // Whether the last getTable computed the shape's values; false when the
    // shape refused its parameters and the table holds zeros instead.
    bool hasShapeValues() const { return m_shapeComputed; }
    // Entries of the table; 0 while a change is pending.
    int getEntryCount() const;
    int getEntryWidth() const { return m_parameters.bytesPerEntry; }
    int getIndexOffset() const { return m_indexOffset; }
    int getMinimumInput() const { return m_minInput; }
    int getMaximumInput() const { return m_maxInput; }
    int getInputLow() const { return m_inputLow; }
    int getInputHigh() const { return m_inputHigh; }

    // A block with the defaults: "Linear LUT", shape 0, 1 byte per entry,
    // 8 unsigned input bits.
    static Parameters defaultParameters();

  private:
    // Computes the table; false when the shape refused its parameters.
    bool compute();
    // Stores the truncated value; false for no number or one the entry
    // cannot hold (it would wrap).
    bool putChecked(int input, double value);
    void putInt(int input, int64_t value);
    bool computeUserPoints();
    bool computeKnee();
    bool computeTwoSidedSigmoid();

    Parameters m_parameters;
    bool m_windowChanged = true;
    bool m_rangeChanged = true;
    bool m_parametersChanged = true;
    bool m_parametersSet = false;
    bool m_shapeComputed = false;
    int32_t m_inputLow = 0;
    int32_t m_inputHigh = 255;
    int32_t m_minInput = 0;
    int32_t m_maxInput = 0;
    int32_t m_outputLow = 0;
    int32_t m_outputHigh = 255;
    std::vector<uint8_t> m_table8;
    std::vector<uint16_t> m_table16;
    std::vector<uint32_t> m_table32;
    int32_t m_entryCount = 0;
    int32_t m_indexOffset = 0;
    int32_t m_entryMin = 0;
    int32_t m_entryMax = 0;
};

static_assert(sizeof(CompressionLut::Parameters) == 592);
static_assert(offsetof(CompressionLut::Parameters, shape) == 52);
static_assert(offsetof(CompressionLut::Parameters, signedOutput) == 56);
static_assert(offsetof(CompressionLut::Parameters, bytesPerEntry) == 60);
static_assert(offsetof(CompressionLut::Parameters, signedInput) == 64);
static_assert(offsetof(CompressionLut::Parameters, inputBits) == 68);
static_assert(offsetof(CompressionLut::Parameters, build32Bit) == 72);
static_assert(offsetof(CompressionLut::Parameters, parameterCount) == 76);
static_assert(offsetof(CompressionLut::Parameters, parameters) == 80);
