#pragma once

#include <vrk_seq/vrk_seq_export.h>

#include <cstdint>
#include <vector>

// One filter memory (bank) of the board's receive FIR stages: an ordered list
// of filters, each a tap list with its base address, nominal length code,
// decimation code and output shift. A line selects one filter per bank by
// those four attributes; the bank memory holds the filters' blocks one after
// another.
//
// The nominal length of a filter is unit x (length code + 1) taps, the unit
// being interleave x taps per unit (16 with the sequencer's banks). Filters
// start within the 4096 words a line's address field reaches: an add past
// them adds nothing.
class VRK_SEQ_EXPORT HardwareFIRFilter {
  public:
    // interleave a, taps per unit b, maximum coefficient q, coefficient mask m
    HardwareFIRFilter(int interleave, int tapsPerUnit, int maxCoefficient, int coefficientMask);
    virtual ~HardwareFIRFilter();

    void DeleteAll();

    // Words of the bank memory: interleave x the taps of all filters.
    int GetSize() const;

    // A single tap of the given value at the given position of a filter of
    // nominal length; the rest are zeros.
    void AddConstant(int value, int lengthCode, int position);

    // Taps given by the caller, kept unchanged: one, two or three units of
    // them (16, 32 or 48 with the sequencer's banks); any other count adds
    // nothing.
    void AddManualTaps(int shift, int count, int* taps);

    // Adds record <id> of "filters.txt" in the directory. False when the file
    // cannot be opened or the bank is full (nothing added), or when the record
    // is absent or unreadable (a zero filter is added in its place).
    bool AddPrecomputedFilter(const char* directory, int id, int shiftAdjustment);

    // A windowed tone burst. wave: 0 sine, 1 cosine, 2 square of the sine,
    // 3 square of the cosine; window: 2 Hann, 3 Hamming, 4 Blackman, else none.
    void AddWave(char wave, int samplingFrequency, int waveFrequency, double cycles, int lengthCode,
                 int amplitude, char window);

    // A low-pass shaped burst on a carrier (wave 0 sine, 1 cosine).
    void AddWave2(int samplingFrequency, char wave, int waveFrequency, int lowPassPeriods,
                  int lowPassCutOff, int designMaximum, int burstPeriods, char window,
                  int lengthCode);

    // Frequency-sampling design. kind: 0 low-pass, 1 high-pass, 2 band-pass;
    // window: 0 none, 1 triangle, 2 Hann, 3 Hamming, 4 Blackman.
    void AddFilter(char kind, int window, int samplingFrequency, int cutOff1, int cutOff2,
                   int lengthCode, int taps, int gainPercent, int shiftAdjustment);

    // Windowed-sinc design helpers for host programs.
    // window kinds: 0 Hamming, 1 Hann, 2 Blackman, 3 flat top, 4 Blackman-Harris, else 1.
    static void CalcWindow(double* window, int count, int kind);
    static double Sinc(double x);
    // Writes order + 1 values, order + 2 when the order is odd (it is raised to even).
    static void FIR_GenerateCoefs(double cutOff, int order, double* coefficients, int highPass);
    static void Convolve(double* first, double* second, double* out, int count);
    static void AdjustFilterGain(int count, double* coefficients);
    // order even; writes order + 1 values
    static void GenerateFIRCoefsForHardware(double centre, double bandwidth, int order,
                                            double* out);

    // The filters, for the rayline fields that select them (-1 for an index
    // that holds no filter).
    int GetFilterCount() const;
    int GetBaseAddress(int filter) const;
    int GetLengthCode(int filter) const;
    int GetDecimationCode(int filter) const;
    int GetShift(int filter) const;
    // Empty for an index that holds no filter.
    const std::vector<int32_t>& GetTaps(int filter) const;

    // The GetSize() words of the bank memory: per filter, for each tap j the
    // interleaved taps c[(j + k x T / 2) mod T], k = 0 .. a - 1, T its
    // nominal length.
    std::vector<int32_t> GetBankMemory() const;

  private:
    bool HoldsFilter(int filter) const;
    int NominalLength(int lengthCode) const;
    bool ValidLengthCode(int lengthCode) const;
    // False, adding nothing, when the filter would start past a line's reach.
    bool Append(int lengthCode, int decimationCode, int64_t shift, std::vector<int32_t> taps);

    std::vector<int32_t> m_shifts;
    std::vector<int32_t> m_lengthCodes;
    std::vector<int32_t> m_decimationCodes;
    std::vector<int32_t> m_baseAddresses;
    std::vector<std::vector<int32_t>> m_coefficients;
    int32_t m_unit;
    int32_t m_maxCoefficient;
    int32_t m_mask;
    int32_t m_tapsPerUnit;
    int32_t m_interleave;
};
