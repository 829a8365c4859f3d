/*
 * Converts images between float and the integer element types, adds and subtracts float images,
 * scales images by a constant and averages them. Each entry point turns hgh x wid into an element
 * count and hands the type code to withElementType, which runs a template helper for the matching
 * element type and reports whether it found one. Integer results pass through roundClamped or
 * truncateClamped with limits the caller gives or taken from the type. Bad type codes return
 * kInvalidImageFormat, in some paths after logging through QZ_LogMessage.
 */
#include "ImageArithmetic.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>
#include <limits>
#include <type_traits>

#include "ElementTypeDispatch.h"
#include "ElementTypes.h"
#include "SampleConversion.h"

namespace vrk::qz {
namespace {

size_t count(int32_t hgh, int32_t wid) {
    // A zero or negative side gives 0 elements, so every loop is skipped; hgh = -3, wid = 4 gives
    // 0, not a wrapped size_t.
    return hgh > 0 && wid > 0 ? static_cast<size_t>(hgh) * wid : 0;
}

template <typename T>
void floatToInteger(const float* src, size_t n, T* dst, float offset, int32_t lo, int32_t hi) {
    for (size_t i = 0; i < n; ++i) {
        // The offset is added in float before the sum is widened to double for rounding and
        // clamping.
        dst[i] = static_cast<T>(roundClamped(static_cast<double>(src[i] + offset), lo, hi));
    }
}

template <typename T>
int32_t toInteger(const float* src, size_t n, void* dst, float offset, int32_t lo, int32_t hi) {
    // lo = hi = 0 means no limits were given, so the type's own range is used; for an 8-bit
    // unsigned type that is 0..255. A caller therefore cannot ask for the range [0, 0].
    if (lo == 0 && hi == 0) {
        lo = std::numeric_limits<T>::min();
        hi = std::numeric_limits<T>::max();
    }
    floatToInteger(src, n, static_cast<T*>(dst), offset, lo, hi);
    return qz::kSuccess;
}

template <typename T>
void integerToFloat(const T* src, size_t n, float* dst, float offset) {
    for (size_t i = 0; i < n; ++i) {
        // This undoes the offset that the float-to-integer path adds.
        dst[i] = static_cast<float>(src[i]) - offset;
    }
}

template <typename T>
void scaleToInteger(const T* src, long double scale, size_t n, T* dst) {
    constexpr int32_t lo = std::numeric_limits<T>::min();
    constexpr int32_t hi = std::numeric_limits<T>::max();
    for (size_t i = 0; i < n; ++i) {
        // The product is taken in long double. Unsigned types add 0.5 and truncate, so scale 1.5
        // on 3 gives 4.5 + 0.5 = 5.0, stored as 5.
        const long double v = scale * src[i];
        if constexpr (std::numeric_limits<T>::is_signed) {
            dst[i] = static_cast<T>(roundClamped(static_cast<double>(v), lo, hi));
        } else {
            dst[i] = static_cast<T>(truncateClamped(static_cast<double>(v + 0.5L), lo, hi));
        }
    }
}

template <typename T>
double meanOf(const T* src, size_t n) {
    // The long double sum loses less precision than a float or double sum over large images.
    long double sum = 0.0L;
    for (size_t i = 0; i < n; ++i) {
        sum += src[i];
    }
    // An empty image returns 0 rather than dividing by zero.
    return n == 0 ? 0.0 : static_cast<double>(sum / n);
}

int32_t invalidFormat(const char* routine, int32_t type) {
    QZ_LogMessage(routine, "Invalid image format %d", type);
    return qz::kInvalidImageFormat;
}

}  // namespace
}  // namespace vrk::qz

int32_t QZ_ImConvert(const void* src, int32_t hgh, int32_t wid, int32_t srcType, void* dst,
                     int32_t dstType, float offset, int32_t lo, int32_t hi) {
    using namespace vrk::qz;
    const size_t n = count(hgh, wid);
    if (srcType == QZ_IM_EL_FLT) {
        const float* from = static_cast<const float*>(src);
        // Signed 16-bit images take no offset: their zero is the float's.
        if (dstType == QZ_IM_EL_SS && offset != 0.0f) {
            // This refusal is not logged.
            return vrk::qz::kInvalidImageFormat;
        }
        // If withElementType finds no helper for dstType, the lambda never runs and result keeps
        // this status.
        int32_t result = vrk::qz::kInvalidImageFormat;
        withElementType(dstType, ImageElements{}, [&](auto element) {
            result = toInteger<typename decltype(element)::type>(from, n, dst, offset, lo, hi);
        });
        return result;
    }
    if (!isImageType(srcType)) {
        return invalidFormat("QZ_ImConvert", srcType);
    }
    // Integer input converts only to float, and limits have no meaning for a float result, so lo
    // and hi must both be 0.
    if (dstType != QZ_IM_EL_FLT || lo != 0 || hi != 0 ||
        (srcType == QZ_IM_EL_SS && offset != 0.0f)) {
        return vrk::qz::kInvalidImageFormat;
    }
    float* to = static_cast<float*>(dst);
    withElementType(srcType, ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        integerToFloat(static_cast<const T*>(src), n, to, offset);
    });
    return vrk::qz::kSuccess;
}

int32_t QZ_ImConvert(const void* src, int32_t hgh, int32_t wid, int32_t srcType, void* dst,
                     int32_t dstType) {
    // The types are checked here so that unknown codes are logged, and then offset 0 with lo = hi
    // = 0 is passed, which clamps to the destination type's full range.
    if (srcType == QZ_IM_EL_FLT) {
        if (!vrk::qz::isImageType(dstType)) {
            return vrk::qz::invalidFormat("QZ_ImConvert", dstType);
        }
    } else if (vrk::qz::isImageType(srcType)) {
        if (dstType != QZ_IM_EL_FLT) {
            return vrk::qz::kInvalidImageFormat;
        }
    } else {
        return vrk::qz::invalidFormat("QZ_ImConvert", srcType);
    }
    return QZ_ImConvert(src, hgh, wid, srcType, dst, dstType, 0.0f, 0, 0);
}

int32_t QZ_ImAdd(const float* a, const float* b, int32_t hgh, int32_t wid, int32_t type,
                 float* dst) {
    if (type != QZ_IM_EL_FLT) {
        return vrk::qz::invalidFormat("QZ_ImAdd", type);
    }
    const size_t n = vrk::qz::count(hgh, wid);
    // Each element is read before it is written, so dst may be a or b.
    for (size_t i = 0; i < n; ++i) {
        dst[i] = a[i] + b[i];
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_ImSubtract(const float* a, const float* b, int32_t hgh, int32_t wid, int32_t type,
                      float* dst) {
    if (type != QZ_IM_EL_FLT) {
        return vrk::qz::invalidFormat("QZ_ImSubtract", type);
    }
    const size_t n = vrk::qz::count(hgh, wid);
    for (size_t i = 0; i < n; ++i) {
        dst[i] = a[i] - b[i];
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_ImMultSc(const void* src, double scale, int32_t hgh, int32_t wid, int32_t type,
                    void* dst) {
    using namespace vrk::qz;
    const size_t n = count(hgh, wid);
    const bool known = withElementType(type, ImageOrFloatElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        const T* from = static_cast<const T*>(src);
        T* to = static_cast<T*>(dst);
        // Float results are scaled without rounding or clamping.
        if constexpr (std::is_same_v<T, float>) {
            for (size_t i = 0; i < n; ++i) {
                to[i] = static_cast<float>(static_cast<long double>(scale) * from[i]);
            }
        } else {
            scaleToInteger(from, scale, n, to);
        }
    });
    return known ? vrk::qz::kSuccess : invalidFormat("QZ_ImMultSc", type);
}

int32_t QZ_ImMean(const void* src, int32_t hgh, int32_t wid, int32_t type, double* mean) {
    using namespace vrk::qz;
    const size_t n = count(hgh, wid);
    // An unknown type leaves *mean as it was.
    const bool known = withElementType(type, ImageOrFloatElements{}, [&](auto element) {
        *mean = meanOf(static_cast<const typename decltype(element)::type*>(src), n);
    });
    // The engine reports an unknown type under the scaling routine's name.
    return known ? vrk::qz::kSuccess : invalidFormat("QZ_ImMultSc", type);
}
