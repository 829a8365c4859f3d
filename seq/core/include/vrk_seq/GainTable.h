#pragma once

#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <memory>
#include <vector>

// Time-gain compensation entries of a sequence: per entry an analog and a
// digital gain curve at the board's TGC point rate, packed into the one
// table of words the board loads. A rayline selects its entry by base
// address and size.
class VRK_SEQ_EXPORT GainTable {
  public:
    // gainScale divides the analog values (1.7647 on a third-generation
    // board).
    explicit GainTable(double gainScale = 1.0);
    GainTable(const GainTable&) = delete;
    GainTable& operator=(const GainTable&) = delete;
    virtual ~GainTable();

    // Linear ramps of n points for both curves.
    void addLinear(int analogFrom, int analogTo, int digitalFrom, int digitalTo, int points);
    // Both curves from three-level curves: `curvePoints` computed points (all
    // n when 0), held at their last value up to n points, then the first
    // value again (n + 1 points).
    void addCurve(VRK_CURVE analog, int analogMin, int analogMax, VRK_CURVE digital, int digitalMin,
                  int digitalMax, int points, int curvePoints);
    // A copy of entry i; nothing when there is no such entry.
    void addCopy(int entry);
    // An entry from the full TGC settings: the analog curve over [lo, hi]
    // plus the user gain curve and an offset, bounded by the limit curve, at
    // `points` points; the digital curve follows the analog one.
    void addTCGCurve(VRK_CURVE analog, VRK_CURVE limit, int lo, int hi, int unused1, int unused2,
                     int offset, VRK_GAINCURVE userGain, int unused3, int curvePoints, int points,
                     int userGainPoints, bool flatEnd, int leadingPoints);

    // Packs every entry and records base addresses and sizes.
    void buildDataTableToLoad();
    void deleteAll();

    // 4 x the number of points of all entries.
    int getSize() const;
    // The packed table of the last build; null before one.
    int* getTGCData();
    int getNumCurves() const { return static_cast<int>(m_baseAddresses.size()); }
    int getTGCBaseAddr(int entry) const;
    int getTGCSize(int entry) const;
    DynamicReceptionFunction* getAnalogTGC(int entry);
    // Values of entry 0's analog curve; their count, 0 without an entry.
    int getAnalogData(std::vector<int>& values) const;
    void setTGCSensitivity(int sensitivity) { m_tgcSensitivity = sensitivity; }

  private:
    void append(std::unique_ptr<DynamicReceptionFunction> analog,
                std::unique_ptr<DynamicReceptionFunction> digital);

    std::vector<std::unique_ptr<DynamicReceptionFunction>> m_analog;
    std::vector<std::unique_ptr<DynamicReceptionFunction>> m_digital;
    std::vector<int> m_baseAddresses;
    std::vector<int> m_sizes;
    std::vector<int> m_packed;
    double m_gainScale;
    int m_tgcSensitivity = 1000;
};
