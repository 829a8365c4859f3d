#include "ResampleCubic.h"

#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzStatus.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "AlignedArray.h"
#include "ElementTypeDispatch.h"
#include "ResampleCubicBytes.h"
#include "SampleConversion.h"
#include "SimdSupport.h"

namespace vrk::qz {
namespace {

constexpr int32_t kPhases = 32;
constexpr int32_t kTaps = 4;

// Catmull-Rom weight at distance x (a = -0.5).
constexpr double cubicWeight(double x) {
    const double a = x < 0 ? -x : x;
    if (a <= 1.0) {
        return 1.5 * a * a * a - 2.5 * a * a + 1.0;
    }
    if (a <= 2.0) {
        return -0.5 * a * a * a + 2.5 * a * a - 4.0 * a + 2.0;
    }
    return 0.0;
}

// Weights of the four taps at each phase: a sample a fraction t = p / 32 past
// source sample i reads i - 1 .. i + 2 with W(1 + t), W(t), W(1 - t), W(2 - t).
// The weights are dyadic fractions, exact in double; built at compile time,
// so no caller ever sees a half-built table.
using PhaseWeights = std::array<std::array<double, kTaps>, kPhases>;

constexpr PhaseWeights makePhaseWeights() {
    PhaseWeights w{};
    for (int32_t p = 0; p < kPhases; ++p) {
        const double t = p * 0.03125;
        w[p] = {cubicWeight(1.0 + t), cubicWeight(t), cubicWeight(1.0 - t), cubicWeight(2.0 - t)};
    }
    return w;
}

constexpr PhaseWeights kWeights = makePhaseWeights();

// The weights times 65536, whole numbers (every one is a multiple of 2^-16).
using WholePhaseWeights = std::array<std::array<int32_t, kTaps>, kPhases>;

constexpr WholePhaseWeights makeWholePhaseWeights() {
    WholePhaseWeights whole{};
    for (int32_t p = 0; p < kPhases; ++p) {
        for (int32_t t = 0; t < kTaps; ++t) {
            whole[p][t] = static_cast<int32_t>(kWeights[p][t] * 65536.0);
        }
    }
    return whole;
}

constexpr WholePhaseWeights kWholeWeights = makeWholePhaseWeights();

constexpr bool wholeWeightsAreExact() {
    for (int32_t p = 0; p < kPhases; ++p) {
        for (int32_t t = 0; t < kTaps; ++t) {
            if (kWholeWeights[p][t] != kWeights[p][t] * 65536.0) {
                return false;
            }
        }
    }
    return true;
}
static_assert(wholeWeightsAreExact(), "cubic weights are multiples of 2^-16");

// Product of a weight and a sample as the engine's product tables hold it:
// the exact product rounded to the nearest float.
inline double product(double weight, int32_t sample) {
    return static_cast<float>(weight * sample);
}

// Per output index of one axis: its phase and its four source indices after
// the border rule.
struct AxisTap {
    int32_t phase;
    int32_t index[kTaps];
};

// The sampling grid of one axis: S source samples from start onto D outputs,
// output k at start + k x S / D. limit is the axis's image size; tail tells
// whether two image samples follow the rectangle.
void buildGrid(AxisTap* taps, int32_t S, int32_t D, int32_t start, int32_t limit) {
    const double step = S * (1.0 / D);
    const int32_t last = start + S - 1;
    // Windows may read up to two samples past the rectangle only when the
    // image has them; otherwise they repeat the rectangle's last sample.
    const bool tail = limit >= start + S + 2;
    double acc = 1.0;
    int32_t base = start - 2;
    for (int32_t k = 0; k < D; ++k) {
        taps[k].phase = truncateClamped(32.0 * acc, 0, kPhases - 1);
        for (int32_t t = 0; t < kTaps; ++t) {
            int32_t i = base + t;
            if (i < 0) {
                i = 0;
            } else if (!tail && i > last) {
                i = last;
            }
            // The step is a rounded quotient: keep a drift at the far end
            // inside the image.
            if (i > limit - 1) {
                i = limit - 1;
            }
            taps[k].index[t] = i;
        }
        acc += step;
        const int32_t advance = truncateClamped(acc, 0, std::numeric_limits<int32_t>::max());
        acc -= advance;
        base += advance;
    }
}

template <typename T>
int32_t clampedSum(const double* weights, T s0, T s1, T s2, T s3) {
    const double sum = product(weights[0], s0) + product(weights[1], s1) + product(weights[2], s2) +
                       product(weights[3], s3);
    return truncateClamped(sum, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// One output of the horizontal pass.
template <typename T>
T resampledSample(const T* row, const AxisTap& c) {
    return static_cast<T>(clampedSum(kWeights[c.phase].data(), row[c.index[0]], row[c.index[1]],
                                     row[c.index[2]], row[c.index[3]]));
}

// One source row resampled to dstCols elements; output 0 is the sample at
// the rectangle's first column, unchanged.
template <typename T>
void resampleRow(const T* row, const AxisTap* columns, int32_t firstCol, int32_t dstCols, T* out) {
    out[0] = row[firstCol];
    for (int32_t k = 1; k < dstCols; ++k) {
        out[k] = resampledSample(row, columns[k]);
    }
}

// The 8-bit passes in whole numbers where the processor has AVX2: the
// horizontal pass over the outputs whose four taps are consecutive samples
// (all but a few at the ends), the vertical pass over every column; the
// plain form computes the rest.
class ByteColumns {
  public:
    bool prepare(const AxisTap* columns, int32_t dstCols) {
        if (!m_first.allocate(dstCols) || !m_weights[0].allocate(dstCols) ||
            !m_weights[1].allocate(dstCols) || !m_weights[2].allocate(dstCols) ||
            !m_weights[3].allocate(dstCols)) {
            return false;
        }
        for (int32_t k = 0; k < dstCols; ++k) {
            m_first[k] = columns[k].index[0];
            for (int32_t t = 0; t < kTaps; ++t) {
                m_weights[t][k] = kWholeWeights[columns[k].phase][t];
            }
        }
        const auto consecutive = [columns](int32_t k) {
            const int32_t* i = columns[k].index;
            return i[1] == i[0] + 1 && i[2] == i[0] + 2 && i[3] == i[0] + 3;
        };
        m_begin = 1;
        while (m_begin < dstCols && !consecutive(m_begin)) {
            ++m_begin;
        }
        m_end = m_begin;
        while (m_end < dstCols && consecutive(m_end)) {
            ++m_end;
        }
        m_end = m_begin + (m_end - m_begin) / 8 * 8;
        return true;
    }

    void resampleRow(const uint8_t* row, const AxisTap* columns, int32_t firstCol, int32_t dstCols,
                     uint8_t* out) const {
        out[0] = row[firstCol];
        for (int32_t k = 1; k < m_begin; ++k) {
            out[k] = resampledSample(row, columns[k]);
        }
        cubicRowBytesAvx2(row, m_first.data() + m_begin, m_weights[0].data() + m_begin,
                          m_weights[1].data() + m_begin, m_weights[2].data() + m_begin,
                          m_weights[3].data() + m_begin, m_end - m_begin, out + m_begin);
        for (int32_t k = m_end; k < dstCols; ++k) {
            out[k] = resampledSample(row, columns[k]);
        }
    }

  private:
    AlignedArray<int32_t> m_first;
    AlignedArray<int32_t> m_weights[kTaps];
    int32_t m_begin = 1;
    int32_t m_end = 1;
};

void reportAllocationFailure(const char* prefix) {
    std::fprintf(stderr, "%s: %s\n", prefix, std::strerror(errno));
}

// A rectangle's span along one axis lies inside its image. The end is
// computed in 64 bits: a first index near 2^31 must not wrap the end back
// into the image.
inline bool insideImage(int32_t first, int32_t count, int32_t size) {
    return first >= 0 && static_cast<int64_t>(first) + count <= size;
}

template <typename T>
int32_t resampleCubic(const T* src, int32_t srcHgh, int32_t srcWid, int32_t srcY, int32_t srcX,
                      int32_t srcRows, int32_t srcCols, T* dst, int32_t dstHgh, int32_t dstWid,
                      int32_t dstY, int32_t dstX, int32_t dstRows, int32_t dstCols) {
    if (!insideImage(srcY, srcRows, srcHgh) || !insideImage(dstY, dstRows, dstHgh) ||
        !insideImage(srcX, srcCols, srcWid) || !insideImage(dstX, dstCols, dstWid)) {
        return qz::kNoIntersection;
    }
    if (dstRows <= 0 || dstCols <= 0) {
        return qz::kSuccess;
    }
    // No source sample to read from: refused like a rectangle outside its
    // image.
    if (srcRows <= 0 || srcCols <= 0) {
        return qz::kNoIntersection;
    }

    AlignedArray<AxisTap> columns;
    AlignedArray<AxisTap> rows;
    if (!columns.allocate(dstCols) || !rows.allocate(dstRows)) {
        reportAllocationFailure("resample");
        return qz::kNoMemory;
    }
    buildGrid(columns.data(), srcCols, dstCols, srcX, srcWid);
    buildGrid(rows.data(), srcRows, dstRows, srcY, srcHgh);

    // Whole-number passes for bytes where the processor has AVX2.
    ByteColumns byteColumns;
    bool wholeBytes = false;
    if constexpr (std::is_same_v<T, uint8_t>) {
        wholeBytes = avx2Enabled();
        if (wholeBytes && !byteColumns.prepare(columns.data(), dstCols)) {
            reportAllocationFailure("resample");
            return qz::kNoMemory;
        }
    }

    // A ring of four horizontally resampled source rows, each slot tagged
    // with the source row it holds (-1: none).
    AlignedArray<T> ring[kTaps];
    for (AlignedArray<T>& slot : ring) {
        if (!slot.allocate(dstCols)) {
            reportAllocationFailure("malloc");
            return qz::kNoMemory;
        }
    }
    int32_t held[kTaps] = {-1, -1, -1, -1};

    for (int32_t k = 0; k < dstRows; ++k) {
        const AxisTap& r = rows[k];
        // Resample the rows of this window that no slot holds into slots
        // whose rows have left the window: each source row at most once.
        const T* window[kTaps];
        for (int32_t t = 0; t < kTaps; ++t) {
            int32_t slot = -1;
            for (int32_t s = 0; s < kTaps; ++s) {
                if (held[s] == r.index[t]) {
                    slot = s;
                }
            }
            if (slot < 0) {
                for (int32_t s = 0; s < kTaps && slot < 0; ++s) {
                    bool needed = false;
                    for (int32_t u = 0; u < kTaps; ++u) {
                        needed = needed || held[s] == r.index[u];
                    }
                    if (!needed) {
                        slot = s;
                    }
                }
                const T* row = src + static_cast<size_t>(r.index[t]) * srcWid;
                if constexpr (std::is_same_v<T, uint8_t>) {
                    if (wholeBytes) {
                        byteColumns.resampleRow(row, columns.data(), srcX, dstCols,
                                                ring[slot].data());
                    } else {
                        resampleRow(row, columns.data(), srcX, dstCols, ring[slot].data());
                    }
                } else {
                    resampleRow(row, columns.data(), srcX, dstCols, ring[slot].data());
                }
                held[slot] = r.index[t];
            }
            window[t] = ring[slot].data();
        }
        T* out = dst + static_cast<size_t>(dstY + k) * dstWid + dstX;
        if (k == 0) {
            std::memcpy(out, window[2], sizeof(T) * dstCols);
            continue;
        }
        const double* w = kWeights[r.phase].data();
        int32_t m = 0;
        if constexpr (std::is_same_v<T, uint8_t>) {
            if (wholeBytes) {
                cubicColumnsBytesAvx2(window, kWholeWeights[r.phase].data(), dstCols, out);
                m = dstCols / 8 * 8;
            }
        }
        for (; m < dstCols; ++m) {
            out[m] = static_cast<T>(
                clampedSum(w, window[0][m], window[1][m], window[2][m], window[3][m]));
        }
    }
    return qz::kSuccess;
}

}  // namespace
}  // namespace vrk::qz

int32_t QZ_ResampleCubicUC(const uint8_t* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                           int32_t srcX, int32_t srcRows, int32_t srcCols, uint8_t* dst,
                           int32_t dstHgh, int32_t dstWid, int32_t dstY, int32_t dstX,
                           int32_t dstRows, int32_t dstCols) {
    return vrk::qz::resampleCubic(src, srcHgh, srcWid, srcY, srcX, srcRows, srcCols, dst, dstHgh,
                                  dstWid, dstY, dstX, dstRows, dstCols);
}

int32_t QZ_ResampleCubicUS(const uint16_t* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                           int32_t srcX, int32_t srcRows, int32_t srcCols, uint16_t* dst,
                           int32_t dstHgh, int32_t dstWid, int32_t dstY, int32_t dstX,
                           int32_t dstRows, int32_t dstCols) {
    return vrk::qz::resampleCubic(src, srcHgh, srcWid, srcY, srcX, srcRows, srcCols, dst, dstHgh,
                                  dstWid, dstY, dstX, dstRows, dstCols);
}

int32_t QZ_ResampleCubicSS(const int16_t* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                           int32_t srcX, int32_t srcRows, int32_t srcCols, int16_t* dst,
                           int32_t dstHgh, int32_t dstWid, int32_t dstY, int32_t dstX,
                           int32_t dstRows, int32_t dstCols) {
    return vrk::qz::resampleCubic(src, srcHgh, srcWid, srcY, srcX, srcRows, srcCols, dst, dstHgh,
                                  dstWid, dstY, dstX, dstRows, dstCols);
}

int32_t QZ_ResampleCubic(const void* src, int32_t srcHgh, int32_t srcWid, int32_t srcY,
                         int32_t srcX, int32_t srcRows, int32_t srcCols, void* dst, int32_t dstHgh,
                         int32_t dstWid, int32_t dstY, int32_t dstX, int32_t dstRows,
                         int32_t dstCols, int32_t type) {
    int32_t result = vrk::qz::kSuccess;
    const bool known = vrk::qz::withElementType(type, vrk::qz::ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        result = vrk::qz::resampleCubic(static_cast<const T*>(src), srcHgh, srcWid, srcY, srcX,
                                        srcRows, srcCols, static_cast<T*>(dst), dstHgh, dstWid,
                                        dstY, dstX, dstRows, dstCols);
    });
    return known ? result : vrk::qz::kInvalidImageFormat;
}
