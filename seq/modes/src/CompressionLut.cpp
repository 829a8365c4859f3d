/*
 * Builds a lookup table that maps every possible input sample value (2^inputBits of them, signed
 * or unsigned) to an output entry of one or two bytes, with an optional 32-bit gray copy.
 * setParameters fixes the input range and resets the window, and setInputWindow and setOutputRange
 * narrow what the curve maps; each marks the table stale. getTable then rebuilds it on its next
 * call through compute, which dispatches on the shape. Windowed shapes write the window with
 * range-checked values and pin inputs outside it to the output ends, while the two decibel shapes
 * cover every input directly. A refused shape leaves an all-zero table.
 */
#include <vrk_seq/CompressionLut.h>
#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

using vrk::truncateToInt;

namespace {

// Levels and knee positions given as fractions must lie in 0 to 1 inclusive; NaN fails both
// comparisons and is refused too.
bool inUnitRange(double value) {
    return value >= 0.0 && value <= 1.0;
}

// Integer division truncating toward zero, as the table's integer terms are computed.
int64_t divide(int64_t a, int64_t b) {
    return a / b;
}

}  // namespace

CompressionLut::Parameters CompressionLut::defaultParameters() {
    Parameters parameters{};
    std::snprintf(parameters.name, sizeof parameters.name, "%s", "Linear LUT");
    parameters.shape = LINEAR;
    parameters.bytesPerEntry = 1;
    parameters.inputBits = 8;
    return parameters;
}

CompressionLut::CompressionLut() : m_parameters(defaultParameters()) {}

bool CompressionLut::setParameters(const Parameters& parameters) {
    // inputBits is capped at kMaxInputBits, which bounds the shifts below and the 2^inputBits
    // table size; bytesPerEntry above 2 is accepted here, but getTable then returns null.
    if (parameters.bytesPerEntry < 1 || parameters.inputBits < 1 ||
        parameters.inputBits > kMaxInputBits) {
        return false;
    }
    m_parameters = parameters;
    const int bits = parameters.inputBits;
    // Example: 8 signed bits give inputs -128 to 127 with index offset 128, so input -128 lands in
    // entry 0; 8 unsigned bits give 0 to 255 with offset 0.
    if (parameters.signedInput != 0) {
        m_minInput = -(1 << (bits - 1));
        m_maxInput = (1 << (bits - 1)) - 1;
        m_indexOffset = 1 << (bits - 1);
    } else {
        m_minInput = 0;
        m_maxInput = (1 << bits) - 1;
        m_indexOffset = 0;
    }
    // A new parameter set widens the window back to the whole input range, discarding any earlier
    // setInputWindow.
    m_inputLow = m_minInput;
    m_inputHigh = m_maxInput;
    m_parametersChanged = true;
    m_parametersSet = true;
    return true;
}

bool CompressionLut::setInputWindow(int low, int high) {
    if (low >= high) {
        return false;
    }
    // The order check runs before clamping, so a window lying wholly above the input range clamps
    // to low == high at m_maxInput and is still accepted.
    m_inputLow = std::clamp(low, m_minInput, m_maxInput);
    m_inputHigh = std::clamp(high, m_minInput, m_maxInput);
    m_windowChanged = true;
    return true;
}

bool CompressionLut::setOutputRange(int low, int high) {
    if (low >= high) {
        return false;
    }
    // The output range is not checked against the entry width here; compute refuses ranges the
    // entries cannot hold.
    m_outputLow = low;
    m_outputHigh = high;
    m_rangeChanged = true;
    return true;
}

const void* CompressionLut::getTable() {
    const int width = m_parameters.bytesPerEntry;
    if (!m_parametersSet || (width != 1 && width != 2)) {
        return nullptr;
    }
    // Rebuilds only when a setter has run since the last build or the table of the current width
    // is still empty; otherwise the cached entries are returned.
    if (m_windowChanged || m_rangeChanged || m_parametersChanged ||
        (width == 1 ? m_table8.empty() : m_table16.empty())) {
        const size_t count = size_t{1} << m_parameters.inputBits;
        // Every computation starts from a zeroed table, so that a refused
        // shape leaves zeros and never the entries of an earlier shape.
        try {
            // The table of the other width is released, so only the one matching bytesPerEntry
            // holds entries.
            if (width == 1) {
                m_table16.clear();
                m_table16.shrink_to_fit();
                m_table8.assign(count, 0);
            } else {
                m_table8.clear();
                m_table8.shrink_to_fit();
                m_table16.assign(count, 0);
            }
            if (m_parameters.build32Bit != 0) {
                m_table32.assign(count, 0);
            } else {
                m_table32.clear();
                m_table32.shrink_to_fit();
            }
        } catch (const std::bad_alloc&) {
            // On allocation failure every table is emptied and the change flags stay raised, so
            // the next getTable call retries and getEntryCount keeps reporting 0.
            m_table8.clear();
            m_table16.clear();
            m_table32.clear();
            m_entryCount = 0;
            m_shapeComputed = false;
            return nullptr;
        }
        m_entryCount = static_cast<int32_t>(count);
        m_shapeComputed = compute();
        // compute may have written part of the window before refusing; zeroing here removes those
        // partial entries.
        if (!m_shapeComputed) {
            std::fill(m_table8.begin(), m_table8.end(), uint8_t{0});
            std::fill(m_table16.begin(), m_table16.end(), uint16_t{0});
        }
        // Each 32-bit entry repeats the gray level in its three low bytes, e.g. gray 0x40 gives
        // 0x404040; for two-byte entries only the low byte is taken.
        if (!m_table32.empty()) {
            for (size_t i = 0; i < count; ++i) {
                const uint32_t gray = width == 1 ? m_table8[i] : m_table16[i] & 0xFFu;
                m_table32[i] = gray | gray << 8 | gray << 16;
            }
        }
        // The flags are cleared even when the shape was refused, so a refused table stays zero
        // until a setter is called again.
        m_windowChanged = false;
        m_rangeChanged = false;
        m_parametersChanged = false;
    }
    if (width == 1) {
        return m_table8.data();
    }
    return m_table16.data();
}

const uint32_t* CompressionLut::getTable32() const {
    return m_table32.empty() ? nullptr : m_table32.data();
}

int CompressionLut::getEntryCount() const {
    // Reports 0 while any change is pending, so a count is only seen for a table built from the
    // current settings.
    return (m_windowChanged || m_rangeChanged || m_parametersChanged) ? 0 : m_entryCount;
}

void CompressionLut::putInt(int input, int64_t value) {
    // Inputs are shifted by m_indexOffset to a zero-based index; every caller passes inputs
    // between m_minInput and m_maxInput.
    const size_t at = static_cast<size_t>(static_cast<int64_t>(input) + m_indexOffset);
    if (m_parameters.bytesPerEntry == 1) {
        // Values are masked to the entry width, so 300 in a one-byte table becomes 44; putChecked
        // keeps the windowed shapes from reaching this.
        m_table8[at] = static_cast<uint8_t>(value & 0xFF);
    } else {
        m_table16[at] = static_cast<uint16_t>(value & 0xFFFF);
    }
}

bool CompressionLut::putChecked(int input, double value) {
    // The value is converted with truncateToInt and refused when NaN or outside the entry limits
    // that compute set for the current output signedness and width.
    const int entry = truncateToInt(value);
    if (std::isnan(value) || entry < m_entryMin || entry > m_entryMax) {
        return false;
    }
    putInt(input, entry);
    return true;
}

bool CompressionLut::compute() {
    const int shape = m_parameters.shape;
    const double* d = m_parameters.parameters;
    const int lo = m_inputLow;
    const int hi = m_inputHigh;
    const int oL = m_outputLow;
    const int oH = m_outputHigh;

    if (shape == DECIBEL_WINDOW || shape == DECIBEL_CONVERSION) {
        // The decibel shapes fill every input from m_minInput to m_maxInput, ignore the window and
        // output range, and stay within the full entry scale (255 or 65535).
        const int64_t full = m_parameters.bytesPerEntry == 1 ? 255 : 65535;
        if (shape == DECIBEL_WINDOW) {
            const int64_t a = truncateToInt(d[0]);
            const int64_t b = truncateToInt(d[2]);
            const int64_t c = truncateToInt(d[3]);
            if (a == 0) {
                return false;
            }
            for (int x = m_minInput; x <= m_maxInput; ++x) {
                // Example with one-byte entries, a = 100, b = 0, c = 0: input 50 gives 50*255/100
                // = 127 by integer division; input 200 gives 510, clamped to 255.
                putInt(x, std::clamp<int64_t>(divide((x - b) * full, a) + c, 0, full));
            }
        } else {
            const int k = truncateToInt(d[1]);
            for (int x = m_minInput; x <= m_maxInput; ++x) {
                // Inputs below k are raised to k before the log; e.g. k = 0 and x = 99 give
                // 20*log10(100) = 40.
                const double value = 20.0 * std::log10(static_cast<double>(std::max(x, k)) + 1.0);
                // log10 of 0 or below (signed input) is no level at all: 0.
                putInt(x, value > 0.0 ? std::min<int64_t>(truncateToInt(value), full) : 0);
            }
        }
        return true;
    }
    // Any shape code outside the known range is refused, which leaves a zero table.
    if (shape < LINEAR || shape > DECIBEL_CONVERSION) {
        return false;
    }
    // Shapes 0 to 7 map into the output range; an output range the entries
    // cannot hold would wrap bright values to dark ones.
    const bool isSigned = m_parameters.signedOutput != 0;
    // Signed one-byte entries hold -128 to 127, and unsigned two-byte entries hold 0 to 65535.
    m_entryMin = isSigned ? (m_parameters.bytesPerEntry == 1 ? -128 : -32768) : 0;
    m_entryMax = isSigned ? (m_parameters.bytesPerEntry == 1 ? 127 : 32767)
                          : (m_parameters.bytesPerEntry == 1 ? 255 : 65535);
    if (oL < m_entryMin || oH > m_entryMax) {
        return false;
    }

    // W and R count the window's inputs and the output levels inclusively: window 0..255 and
    // output 0..255 give W = R = 256.
    const int W = hi - lo + 1;
    const int R = oH - oL + 1;
    for (int x = m_minInput; x < lo; ++x) {
        putInt(x, oL);
    }
    // The two-sided sigmoid writes its curve only up to hi - 1, so hi itself takes oH from the
    // loop below.
    const int windowEnd = shape == TWO_SIDED_SIGMOID ? hi - 1 : hi;
    for (int x = windowEnd + 1; x <= m_maxInput; ++x) {
        putInt(x, oH);
    }

    // Every value of the window must be a number the entry can hold:
    // parameters that carry the curve beyond it are refused as a whole.
    bool inRange = true;
    // Writes the window in order and stops at the first value putChecked refuses; getTable then
    // zeroes whatever was already written.
    auto window = [&](auto&& value) {
        for (int x = lo; x <= windowEnd && inRange; ++x) {
            const double v = value(x);
            if (!putChecked(x, v)) {
                inRange = false;
                break;
            }
        }
        return inRange;
    };
    // Maps the window onto 0 up to (W-1)/W, never reaching 1.
    auto unit = [&](int x) { return static_cast<double>(x - lo) / W; };

    switch (shape) {
        case LINEAR:
            // Example: lo = 0, W = 256, oL = 0, oH = 127 (R = 128): x = 255 gives 127.5, stored as
            // 127.
            return window([&](int x) { return static_cast<double>(x - lo) * R / W + oL; });
        case CONTRAST: {
            if (!std::isfinite(d[0]) || !std::isfinite(d[1])) {
                return false;
            }
            // g is the slope: d[0] = R/2 gives g = 1, and each further R/2 doubles it.
            const double g = std::pow(2.0, 2.0 * d[0] / R - 1.0);
            return window([&](int x) {
                // With g = 1 and d[1] = R/2 the offset term vanishes and the curve is the identity
                // shifted to oL; clamping makes steep slopes saturate instead of being refused.
                const double v = (x - lo) * g + oL + (0.5 - (1.0 - d[1] / R) * g) * R;
                return std::clamp(v, static_cast<double>(oL), static_cast<double>(oH));
            });
        }
        case GAMMA:
            if (!std::isfinite(d[0]) || d[0] == 0.0) {
                return false;
            }
            // d[0] = 1 gives a straight line; d[0] = 2 takes the square root of the unit position
            // and lifts the dark end.
            return window([&](int x) { return std::pow(unit(x), 1.0 / d[0]) * R + oL; });
        case SIGMOID:
            if (!std::isfinite(d[0]) || d[0] <= 0.0) {
                return false;
            }
            // A logistic centred on the window's middle, where it gives oL + R/2; d[0] scales its
            // steepness by 5.
            return window(
                [&](int x) { return R / (1.0 + std::exp(5.0 * d[0] * (0.5 - unit(x)))) + oL; });
        case USER_POINTS:
            return computeUserPoints();
        case KNEE:
            return computeKnee();
        case TWO_SIDED_SIGMOID:
            return computeTwoSidedSigmoid();
        case LOGARITHM: {
            if (!std::isfinite(d[0])) {
                return false;
            }
            // d[0] = 144 gives c = 1, and every further 40 multiplies c by ten.
            const double c = std::pow(10.0, 0.025 * d[0] - 3.6);
            const double full = std::log(static_cast<double>(W - lo) * c + 1.0);
            // A zero or non-finite normaliser would divide by zero or spread NaN through the
            // window, so the shape is refused.
            if (!std::isfinite(full) || full == 0.0) {
                return false;
            }
            return window([&](int x) {
                return std::log(static_cast<double>(x - lo) * c + 1.0) / full * (R - oL) + oL;
            });
        }
        default:
            return false;
    }
}

bool CompressionLut::computeUserPoints() {
    const int n = m_parameters.parameterCount;
    const double* P = m_parameters.parameters;
    const int lo = m_inputLow;
    const int hi = m_inputHigh;
    const int oL = m_outputLow;
    const int oH = m_outputHigh;
    const int W = hi - lo + 1;
    const int64_t S = static_cast<int64_t>(oH) - oL;
    if (n < 1 || n > kMaxUserPoints) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        if (!inUnitRange(P[k])) {
            return false;
        }
    }
    // Example: W = 256 and n = 4 give seg = 64 and half = 32. A half segment ramps from oL toward
    // P[0]*S, three full segments blend neighbouring points, and a last half segment ramps from
    // P[3]*S toward oH: 32 + 192 + 32 = 256 entries. Fewer than 2n window inputs leave half at 0.
    const int seg = W / n;
    const int half = seg / 2;
    // Segments of no width cannot carry the points.
    if (half < 1) {
        return false;
    }
    int x = lo;
    for (; x < lo + half; ++x) {
        const double v =
            static_cast<double>(divide(static_cast<int64_t>(lo + half - x) * oL, half)) +
            (x - lo) * P[0] * static_cast<double>(S) / half;
        if (!putChecked(x, v)) {
            return false;
        }
    }
    for (int k = 0; k + 1 < n; ++k) {
        const int s = x;
        for (; x < s + seg; ++x) {
            // Linear blend: at x = s the entry is P[k]*S, moving toward P[k+1]*S as x nears s +
            // seg.
            const double v = static_cast<double>(static_cast<int64_t>(x - s) * S) * P[k + 1] / seg +
                             (seg - (x - s)) * P[k] * static_cast<double>(S) / seg;
            if (!putChecked(x, v)) {
                return false;
            }
        }
    }
    const int s = x;
    for (; x < s + half; ++x) {
        // Ramps from P[n-1]*S at s toward oH at s + half.
        const double v = static_cast<double>(divide(static_cast<int64_t>(x - s) * oH, half)) +
                         (half - (x - s)) * P[n - 1] * static_cast<double>(S) / half;
        if (!putChecked(x, v)) {
            return false;
        }
    }
    // The segments may end short of the window's end: the curve has reached
    // the top of the output range there.
    for (; x <= hi; ++x) {
        // Example: W = 258 with n = 4 covers 256 entries, and the last 2 take oH.
        putInt(x, oH);
    }
    return true;
}

bool CompressionLut::computeKnee() {
    const double* d = m_parameters.parameters;
    // p places the knee across the window and q its level within the output range, both as
    // fractions.
    const double p = d[0];
    const double q = d[1];
    if (!inUnitRange(p) || !inUnitRange(q) || !std::isfinite(d[2]) || !std::isfinite(d[3]) ||
        std::signbit(d[2])) {
        return false;
    }
    const int lo = m_inputLow;
    const int hi = m_inputHigh;
    const int oL = m_outputLow;
    const int oH = m_outputHigh;
    const int W = hi - lo + 1;
    const int R = oH - oL + 1;
    // Example: W = R = 256, p = 0.5, q = 0.25 give xk = lo + 128 and yk = 64; d[2] = 10 makes the
    // lower segment a straight line from oL to oL + 64, and d[3] = 72 gives c = 1.
    const int xk = lo + truncateToInt(W * p);
    const int wk = xk - lo;
    const int yk = truncateToInt(R * q);
    const double c = std::pow(10.0, 0.05 * d[3] - 3.6);
    // A gamma of 0 makes the power segment flat at the bottom of the range.
    const double g = 10.0 / d[2];
    // full normalises the log segment to climb from oL + yk toward oL + R; it is checked only when
    // xk <= hi, that is when a log segment exists.
    const double full = std::log((W - wk) * c + 1.0);
    if (xk <= hi && (!std::isfinite(full) || full == 0.0)) {
        return false;
    }
    for (int x = lo; x <= hi; ++x) {
        // With p = 0, wk is 0 and no input takes the power branch, so the division by wk is never
        // reached.
        const double v = x < xk ? std::pow(static_cast<double>(x - lo) / wk, g) * yk + oL
                                : std::log((x - xk) * c + 1.0) / full * (R - yk) + oL + yk;
        if (!putChecked(x, v)) {
            return false;
        }
    }
    return true;
}

bool CompressionLut::computeTwoSidedSigmoid() {
    const double* d = m_parameters.parameters;
    // p and q place the junction as in the knee shape; d[2] and d[3] set the lower and upper
    // logistic steepness at ten times their values.
    const double p = d[0];
    const double q = d[1];
    if (!inUnitRange(p) || !inUnitRange(q) || !std::isfinite(d[2]) || !std::isfinite(d[3]) ||
        d[2] == 0.0 || d[3] == 0.0) {
        return false;
    }
    const int lo = m_inputLow;
    const int hi = m_inputHigh;
    const int oL = m_outputLow;
    const int oH = m_outputHigh;
    const int W = hi - lo + 1;
    const int R = oH - oL + 1;
    const int xk = lo + truncateToInt(W * p);
    const int wk = xk - lo;
    const int yk = truncateToInt(R * q);
    const double s1 = 10.0 * d[2];
    const double s2 = 10.0 * d[3];
    auto L = [](double u, double m, double k) { return 1.0 / (1.0 + std::exp(k * (m - u))); };

    // The sign of each steepness picks its logistic's centre: positive puts it on the junction p,
    // negative moves it half a window away (p - 0.5 below, p + 0.5 above).
    const double m1 = s1 > 0.0 ? p : p - 0.5;
    const double k1 = std::fabs(s1);
    const double lower0 = L(0.0, m1, k1);
    // Each segment is rescaled by its logistic's rise over its own width, so the lower one runs
    // from oL to oL + yk and the upper from oL + yk toward oL + R.
    const double lowerSpan = L(static_cast<double>(wk) / W, m1, k1) - lower0;
    const double m2 = s2 > 0.0 ? p : p + 0.5;
    const double k2 = std::fabs(s2);
    const double ua = static_cast<double>(wk) / W;
    const double ub = static_cast<double>(hi - lo) / W;
    const double upperA = L(ua, m2, k2);
    const double upperSpan = L(ub, m2, k2) - upperA;
    // A segment whose logistic is flat over its width has no shape to scale.
    if ((xk > lo && lowerSpan == 0.0) || (xk < hi && upperSpan == 0.0)) {
        return false;
    }
    // The loop stops at hi - 1; compute has already written oH at hi.
    for (int x = lo; x < hi; ++x) {
        const double u = static_cast<double>(x - lo) / W;
        const double v = x < xk ? oL + yk * (L(u, m1, k1) - lower0) / lowerSpan
                                : oL + yk + (R - yk) * (L(u, m2, k2) - upperA) / upperSpan;
        if (!putChecked(x, v)) {
            return false;
        }
    }
    return true;
}
