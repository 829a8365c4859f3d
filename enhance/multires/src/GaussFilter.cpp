#include "GaussFilter.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzStatus.h>
#include <vrk_utils/SimdLevel.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ElementTypeDispatch.h"
#include "GaussRounding.h"
#include "SimdSupport.h"

namespace vrk::qz {

void GaussKernel::assign(int32_t halfWidth, const float* weights) {
    m_halfWidth = halfWidth;
    const int32_t side = 2 * halfWidth + 1;
    for (int32_t i = 0; i < side; ++i) {
        std::memcpy(&m_weights[i * kMaxSide], weights + i * side, sizeof(float) * side);
    }
}

namespace {

// Output sample x of one row: the weighted sum over the kernel rows and,
// within each, the kernel columns, in double; columns clamped to the row.
template <typename T>
void gaussRow(const T* const* window, const GaussKernel& kernel, T* out, int32_t wid) {
    const int32_t h = kernel.halfWidth();
    for (int32_t x = 0; x < wid; ++x) {
        double c = 0.0;
        for (int32_t i = -h; i <= h; ++i) {
            const T* row = window[i];
            const float* k = kernel.row(i);
            for (int32_t j = -h; j <= h; ++j) {
                int32_t col = x + j;
                col = col < 0 ? 0 : (col >= wid ? wid - 1 : col);
                c = c + static_cast<double>(row[col]) * k[j];
            }
        }
        out[x] = gaussRound<T>(c);
    }
}

template <typename T>
int32_t gaussFilter(const void* src, void* dst, int32_t hgh, int32_t wid,
                    const GaussKernel& kernel) {
    if (vrk::simdLevel(vrk::SimdLevel::Avx512) == vrk::SimdLevel::Avx512 &&
        sumsAreExactByDistance<T>(kernel)) {
        return gaussFilterAvx512(static_cast<const T*>(src), static_cast<T*>(dst), hgh, wid,
                                 kernel);
    }
    if (avx2Enabled()) {
        return gaussFilterAvx2(static_cast<const T*>(src), static_cast<T*>(dst), hgh, wid, kernel);
    }
    gaussFilterPlain(static_cast<const T*>(src), static_cast<T*>(dst), hgh, wid, kernel);
    return qz::kSuccess;
}

}  // namespace

// A weight w is m * 2^(e - 24) with m an integer below 2^24, so every
// product with a sample (or with a sum of up to eight samples, below 2^19)
// is exact, and is a multiple of 2^L, L the lowest such bit over the kernel.
// Every partial sum, in any order, is then a multiple of 2^L no larger in
// magnitude than the largest sample times the weights' sum (the weights are
// positive), and any multiple of 2^L below 2^(53 + L) is exact. The weight
// sum taken here is itself such a sum: when the largest sample times it
// stays below that bound, it was not rounded, and neither was the product
// (rounding is monotonic and the bound a power of two), so the test needs no
// further margin.
template <typename T>
bool sumsAreExact(const GaussKernel& kernel) {
    const int32_t h = kernel.halfWidth();
    const double largest = std::max(-static_cast<double>(std::numeric_limits<T>::min()),
                                    static_cast<double>(std::numeric_limits<T>::max()));
    int32_t lowestBit = std::numeric_limits<int32_t>::max();
    double sum = 0.0;
    for (int32_t i = -h; i <= h; ++i) {
        for (int32_t j = -h; j <= h; ++j) {
            const float w = kernel.at(i, j);
            if (!(w > 0.0f) || kernel.at(-i, j) != w || kernel.at(i, -j) != w) {
                return false;
            }
            int32_t exponent = 0;
            std::frexp(w, &exponent);
            lowestBit = std::min(lowestBit, exponent - 24);
            sum += w;
        }
    }
    return largest * sum < std::ldexp(1.0, 53 + lowestBit);
}

template <typename T>
bool sumsAreExactByDistance(const GaussKernel& kernel) {
    const int32_t h = kernel.halfWidth();
    for (int32_t i = 0; i <= h; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            if (kernel.at(i, j) != kernel.at(j, i)) {
                return false;
            }
        }
    }
    return sumsAreExact<T>(kernel);
}

template bool sumsAreExact<uint8_t>(const GaussKernel&);
template bool sumsAreExact<uint16_t>(const GaussKernel&);
template bool sumsAreExact<int16_t>(const GaussKernel&);
template bool sumsAreExactByDistance<uint8_t>(const GaussKernel&);
template bool sumsAreExactByDistance<uint16_t>(const GaussKernel&);
template bool sumsAreExactByDistance<int16_t>(const GaussKernel&);

template <typename T>
void gaussFilterPlain(const T* src, T* dst, int32_t hgh, int32_t wid, const GaussKernel& kernel) {
    const int32_t h = kernel.halfWidth();
    const T* window[GaussKernel::kMaxSide];
    for (int32_t y = 0; y < hgh; ++y) {
        for (int32_t i = -h; i <= h; ++i) {
            int32_t r = y + i;
            r = r < 0 ? 0 : (r >= hgh ? hgh - 1 : r);
            window[i + h] = src + static_cast<size_t>(r) * wid;
        }
        gaussRow(window + h, kernel, dst + static_cast<size_t>(y) * wid, wid);
    }
}

template void gaussFilterPlain(const uint8_t*, uint8_t*, int32_t, int32_t, const GaussKernel&);
template void gaussFilterPlain(const uint16_t*, uint16_t*, int32_t, int32_t, const GaussKernel&);
template void gaussFilterPlain(const int16_t*, int16_t*, int32_t, int32_t, const GaussKernel&);

}  // namespace vrk::qz

int32_t QZ_GetGaussFilter(vrk::qz::GaussKernel* kernel, int32_t halfWidth) {
    using vrk::qz::GaussKernel;
    if (halfWidth > GaussKernel::kMaxHalfWidth) {
        QZ_LogMessage("QZ_GetGaussFilter", "Too large kernel size");
        return vrk::qz::kInvalidFilter;
    }
    // A negative half width comes only from a damaged parameter set; it
    // names no kernel.
    if (halfWidth < 0) {
        QZ_LogMessage("QZ_GetGaussFilter", "Negative kernel size");
        return vrk::qz::kInvalidFilter;
    }
    const int32_t h = halfWidth;
    const int32_t side = 2 * h + 1;
    // The full width at half maximum is h samples: the samples at distance h
    // on the axes weigh 1/16 of the centre.
    const double sigma = 0.5 * h * std::sqrt(0.5 / std::log(2.0));
    const double b = h == 0 ? static_cast<double>(1.0e-8f) : sigma * (sigma + sigma);
    const double inverseB = 1.0 / b;
    float weights[GaussKernel::kMaxSide * GaussKernel::kMaxSide];
    double sum = 0.0;
    for (int32_t i = -h; i <= h; ++i) {
        for (int32_t j = -h; j <= h; ++j) {
            const float w = static_cast<float>(std::exp(-(i * i + j * j) * inverseB));
            weights[(i + h) * side + j + h] = w;
            sum += w;
        }
    }
    if (sum < static_cast<double>(1.0e-9f)) {
        sum = 1.0;
    }
    const double scale = 1.0 / sum;
    for (int32_t n = 0; n < side * side; ++n) {
        weights[n] = static_cast<float>(weights[n] * scale);
    }
    kernel->assign(h, weights);
    return vrk::qz::kSuccess;
}

void QZ_GaussRowUC(const uint8_t* const* window, const vrk::qz::GaussKernel& kernel, uint8_t* out,
                   int32_t, int32_t wid) {
    vrk::qz::gaussRow(window, kernel, out, wid);
}

void QZ_GaussRowUS(const uint16_t* const* window, const vrk::qz::GaussKernel& kernel, uint16_t* out,
                   int32_t, int32_t wid) {
    vrk::qz::gaussRow(window, kernel, out, wid);
}

void QZ_GaussRowSS(const int16_t* const* window, const vrk::qz::GaussKernel& kernel, int16_t* out,
                   int32_t, int32_t wid) {
    vrk::qz::gaussRow(window, kernel, out, wid);
}

int32_t QZ_GaussFilter(const void* src, void* dst, int32_t type, int32_t hgh, int32_t wid,
                       int32_t halfWidth) {
    vrk::qz::GaussKernel kernel;
    const int32_t status = QZ_GetGaussFilter(&kernel, halfWidth);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage("QZ_GaussFilter", "Failed getting filter kernel");
        return status;
    }
    // Sizes are checked before any row cache is sized from them: a negative
    // width would pad before the image, and no rows with a huge width would
    // ask for gigabytes to smooth nothing.
    if (hgh < 0 || wid < 0) {
        QZ_LogMessage("QZ_GaussFilter", "Invalid image size");
        return vrk::qz::kInvalidBufferSize;
    }
    if (hgh == 0 || wid == 0) {
        return vrk::qz::kSuccess;
    }
    int32_t result = vrk::qz::kSuccess;
    const bool known = vrk::qz::withElementType(type, vrk::qz::ImageElements{}, [&](auto element) {
        result = vrk::qz::gaussFilter<typename decltype(element)::type>(src, dst, hgh, wid, kernel);
    });
    if (!known) {
        QZ_LogMessage("QZ_GaussFilter", "Invalid image type");
        return vrk::qz::kInvalidImageFormat;
    }
    if (result != vrk::qz::kSuccess) {
        QZ_LogMessage("QZ_GaussFilter", "Failed allocating row cache");
    }
    return result;
}
