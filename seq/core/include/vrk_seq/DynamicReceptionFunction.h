#pragma once

#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <vector>

// A list of integers over sample position: apertures over depth (one value
// per 100 microns), TGC curves (one value per TGC point), lateral gains. Built
// from straight ramps, power-law segments, the three-level curve VRK_CURVE or
// the eight-point curve VRK_GAINCURVE.
class VRK_SEQ_EXPORT DynamicReceptionFunction {
  public:
    DynamicReceptionFunction() = default;
    // A copy of the given function's values; empty when none is given.
    explicit DynamicReceptionFunction(const DynamicReceptionFunction* other);
    DynamicReceptionFunction(const DynamicReceptionFunction&) = default;
    DynamicReceptionFunction& operator=(const DynamicReceptionFunction&) = default;
    virtual ~DynamicReceptionFunction() = default;

    // Replaces the values by n points from a to b (a alone for n = 1).
    void CreateLinear(int from, int to, int points);
    // Appends the same ramp.
    void AddLinearSegment(int from, int to, int points);
    // Appends n points of a power-law segment that starts at a and stops
    // short of b.
    void AddExpSegment(int from, int to, int points, double exponent);
    // The curve over [minimum, maximum] at `length` positions, delayed by
    // `leadingCopies` copies of its start value; negative values become 0.
    void CreateFromCurve(VRK_CURVE curve, int minimum, int maximum, int length, int leadingCopies);
    // The eight-point curve over [minimum, maximum] at `length` positions.
    void CreateFromGainCurve(VRK_GAINCURVE curve, int minimum, int maximum, int length);
    // Largest of the values up to the given depth in microns (one value per
    // 100 microns), at least 0.
    int GetMaxToDistance(int depth) const;

    int GetSize() const { return static_cast<int>(m_values.size()); }
    // Value at index; past the end the last value, below 0 the first; 0 when
    // there is no value.
    int GetValue(int index) const;
    // Replaces the value at index; false when there is no such value.
    bool SetValue(int index, int value);
    const std::vector<int>& GetValues() const { return m_values; }

    // Averaged value of the three-level curve at x of a length L and a value
    // range R.
    static int cGetCurveValue(VRK_CURVE curve, int length, int range, int x);
    // Averaged and plain values of the eight-point curve.
    static int GetCurveValue(VRK_GAINCURVE curve, int length, int range, int x);
    static int GetCurveValueNoAvg(VRK_GAINCURVE curve, int length, int range, int x);
    // a in 1/256 steps of b.
    static int GetPosition(int a, int b);

  private:
    static int cGetCurveValueNoAvg(VRK_CURVE curve, int length, int range, int x);
    // a percent of b.
    static int cGetCurvePosition(int a, int b);

    std::vector<int> m_values;
};
