/*
 * Holds time-gain curves as pairs of analog and digital DynamicReceptionFunction objects, appended
 * together so that one entry index selects both. The add methods build each pair from straight
 * lines, from curves, as a copy of an earlier pair, or as a combined TGC with user gain and a
 * limit, and each one goes through append. buildDataTableToLoad packs each point into one word,
 * with the digital gain in the upper half and the scaled analog gain in the lower half. It also
 * records where each entry begins and how many points it holds. Those offsets and sizes are
 * current only after a build, and getTGCData exposes the packed words.
 */
#include <vrk_seq/GainTable.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cstdint>

using vrk::saturateToInt;
using vrk::truncateToInt;

namespace {

// Both gains are 12-bit fields of the packed word.
constexpr int kGainFieldMax = 0xFFF;
// Digital gain range that the analog range maps onto.
constexpr int kDigitalFloor = 30;
constexpr int kDigitalCeiling = 1023;
// The span is the ceiling minus the floor, 1023 - 30.
constexpr int kDigitalSpan = 993;

// Negative gains become 0 and anything above 4095 becomes 4095.
int clampToField(int value) {
    return std::clamp(value, 0, kGainFieldMax);
}

// Cuts or pads the values to n points; padding repeats the last value (0 for
// an empty list).
std::vector<int> fitted(const DynamicReceptionFunction& f, int points) {
    // Example: values {5, 7} fitted to 4 points give {5, 7, 7, 7}, fitted to 1 point give {5}, and
    // a negative count gives an empty list.
    std::vector<int> values = f.GetValues();
    const int count = std::max(points, 0);
    const int pad = values.empty() ? 0 : values.back();
    values.resize(static_cast<size_t>(count), pad);
    return values;
}

std::unique_ptr<DynamicReceptionFunction> fromValues(const std::vector<int>& values) {
    auto f = std::make_unique<DynamicReceptionFunction>();
    for (int v : values) {
        // Each value is added as a flat one-point segment from v to v.
        f->AddLinearSegment(v, v, 1);
    }
    return f;
}

// The curve's c computed points held at the last value up to n points, and
// the first value again at the end: the line's last TGC point returns to
// the starting gain.
std::unique_ptr<DynamicReceptionFunction> heldCurve(VRK_CURVE curve, int minimum, int maximum,
                                                    int computed, int points) {
    DynamicReceptionFunction f;
    f.CreateFromCurve(curve, minimum, maximum, computed, 0);
    std::vector<int> values = f.GetValues();
    // Example: 3 computed points with points 5 give 5 values and then 6 once the first is
    // appended; with computed at or above points the curve keeps all its values and gains one.
    if (computed < points) {
        values = fitted(f, points);
    }
    if (!values.empty()) {
        values.push_back(values.front());
    }
    return fromValues(values);
}

}  // namespace

GainTable::GainTable(double gainScale) : m_gainScale(gainScale) {}

GainTable::~GainTable() {
    deleteAll();
}

void GainTable::append(std::unique_ptr<DynamicReceptionFunction> analog,
                       std::unique_ptr<DynamicReceptionFunction> digital) {
    m_analog.push_back(std::move(analog));
    m_digital.push_back(std::move(digital));
}

void GainTable::addLinear(int analogFrom, int analogTo, int digitalFrom, int digitalTo,
                          int points) {
    auto analog = std::make_unique<DynamicReceptionFunction>();
    analog->CreateLinear(analogFrom, analogTo, points);
    auto digital = std::make_unique<DynamicReceptionFunction>();
    digital->CreateLinear(digitalFrom, digitalTo, points);
    append(std::move(analog), std::move(digital));
}

void GainTable::addCurve(VRK_CURVE analog, int analogMin, int analogMax, VRK_CURVE digital,
                         int digitalMin, int digitalMax, int points, int curvePoints) {
    // A curvePoints of 0 means the curves are computed at the full point count.
    const int computed = curvePoints != 0 ? curvePoints : points;
    append(heldCurve(analog, analogMin, analogMax, computed, points),
           heldCurve(digital, digitalMin, digitalMax, computed, points));
}

void GainTable::addCopy(int entry) {
    // An index outside the stored entries adds nothing.
    if (entry < 0 || entry >= static_cast<int>(m_analog.size())) {
        return;
    }
    const auto i = static_cast<size_t>(entry);
    // Both new functions are separate objects constructed from the stored ones.
    append(std::make_unique<DynamicReceptionFunction>(*m_analog[i]),
           std::make_unique<DynamicReceptionFunction>(*m_digital[i]));
}

void GainTable::addTCGCurve(VRK_CURVE analog, VRK_CURVE limit, int lo, int hi, int, int, int offset,
                            VRK_GAINCURVE userGain, int, int curvePoints, int points,
                            int userGainPoints, bool flatEnd, int leadingPoints) {
    DynamicReceptionFunction analogCurve;
    analogCurve.CreateFromCurve(analog, lo, hi, curvePoints, leadingPoints);
    // A limit curve ending at 0 means no limit: flat at the top of the range.
    DynamicReceptionFunction limitCurve;
    limitCurve.CreateFromCurve(limit, limit.bottom != 0 ? lo : hi, hi, curvePoints, 0);
    DynamicReceptionFunction userCurve;
    // The user gain spans plus and minus m_tgcSensitivity over 85% of userGainPoints, computed in
    // 64 bits; for example, 200 points give 170.
    userCurve.CreateFromGainCurve(userGain, -m_tgcSensitivity, m_tgcSensitivity,
                                  saturateToInt(static_cast<int64_t>(userGainPoints) * 85 / 100));

    std::vector<int> a = fitted(analogCurve, points);
    const std::vector<int> l = fitted(limitCurve, points);
    const std::vector<int> u = fitted(userCurve, points);
    std::vector<int> d(a.size(), 0);
    const int64_t range = static_cast<int64_t>(hi) - lo;
    for (size_t p = 0; p < a.size(); ++p) {
        // The sum runs in 64 bits so three large ints cannot overflow before clamping; the limit
        // is applied last, so a limit point below lo wins over the floor.
        int64_t v = static_cast<int64_t>(u[p]) + a[p] + offset;
        v = std::max<int64_t>(v, lo);
        v = std::min<int64_t>(v, l[p]);
        a[p] = static_cast<int>(v);
        // An empty gain range leaves the digital gain at its floor.
        const int64_t digital =
            range != 0 ? v * kDigitalSpan / range + kDigitalFloor : kDigitalFloor;
        // Example: with lo 0 and hi 1000, v 500 gives 500 * 993 / 1000 + 30 = 526; v at lo maps to
        // 30 and v at hi to 1023.
        d[p] = static_cast<int>(std::clamp<int64_t>(digital, kDigitalFloor, kDigitalCeiling));
    }

    if (flatEnd) {
        // Only the analog curve is flattened: with 400 points the last 49 return to the first
        // value, with 200 points the last 24, and the digital curve keeps its computed end.
        const size_t n = a.size() > 350 ? 50 : 25;
        if (a.size() >= n) {
            std::fill(a.end() - static_cast<std::ptrdiff_t>(n - 1), a.end(), a.front());
        }
    }
    append(fromValues(a), fromValues(d));
}

void GainTable::buildDataTableToLoad() {
    m_packed.clear();
    m_baseAddresses.clear();
    m_sizes.clear();
    // The table is sized to getSize() words, zero past the last point: the
    // load sends that count.
    m_packed.assign(static_cast<size_t>(getSize()), 0);
    size_t w = 0;
    for (size_t entry = 0; entry < m_analog.size(); ++entry) {
        const std::vector<int>& analog = m_analog[entry]->GetValues();
        const std::vector<int>& digital = m_digital[entry]->GetValues();
        m_baseAddresses.push_back(static_cast<int>(w));
        // Example: entries of 3 and 5 points get base addresses 0 and 3 and sizes 2 and 4.
        m_sizes.push_back(static_cast<int>(analog.size()) - 1);
        for (size_t p = 0; p < analog.size(); ++p) {
            // Gains beyond the 12-bit fields are held at their ends.
            const int a = clampToField(truncateToInt(analog[p] / m_gainScale));
            const int d = clampToField(p < digital.size() ? digital[p] : 0);
            // Example: analog 200 with a scale of 2 and digital 526 pack to 526 << 16 | 100.
            m_packed[w++] =
                static_cast<int>(static_cast<uint32_t>(d) << 16 | static_cast<uint32_t>(a));
        }
    }
}

void GainTable::deleteAll() {
    m_analog.clear();
    m_digital.clear();
    m_packed.clear();
    // shrink_to_fit releases the packed table's memory, not just its contents.
    m_packed.shrink_to_fit();
    m_baseAddresses.clear();
    m_sizes.clear();
}

int GainTable::getSize() const {
    int64_t points = 0;
    for (const auto& curve : m_analog) {
        points += curve->GetSize();
    }
    // Four words per analog point, counted in 64 bits before conversion to int.
    return saturateToInt(4 * points);
}

int* GainTable::getTGCData() {
    // Null rather than a pointer into an empty vector, as after deleteAll.
    return m_packed.empty() ? nullptr : m_packed.data();
}

int GainTable::getTGCBaseAddr(int entry) const {
    // Offsets come from the last build; an index out of range gives 0, which is also the first
    // entry's base.
    return entry >= 0 && entry < getNumCurves() ? m_baseAddresses[static_cast<size_t>(entry)] : 0;
}

int GainTable::getTGCSize(int entry) const {
    return entry >= 0 && entry < getNumCurves() ? m_sizes[static_cast<size_t>(entry)] : 0;
}

DynamicReceptionFunction* GainTable::getAnalogTGC(int entry) {
    if (entry < 0 || entry >= static_cast<int>(m_analog.size())) {
        return nullptr;
    }
    return m_analog[static_cast<size_t>(entry)].get();
}

// values is left unchanged when there is no curve.
int GainTable::getAnalogData(std::vector<int>& values) const {
    if (m_analog.empty()) {
        return 0;
    }
    values = m_analog.front()->GetValues();
    return static_cast<int>(values.size());
}
