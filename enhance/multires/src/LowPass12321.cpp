/*
 * Applies the 1 2 3 2 1 smoothing, whose weights sum to 9, in one direction per call: along each
 * row or down each column. Edge samples are repeated, and the sum divided by 9 is truncated.
 * QZ_LowPass12321 rejects negative sizes, returns at once on empty images, and dispatches on the
 * element type. Unsigned 16-bit images go to the SSE form when SSE is enabled; other types, and
 * unsigned 16-bit without SSE, go to the plain template. The SSE form works on float copies of the
 * source rows held in scratch, because every sum is an integer below 2^24 and so is exact in
 * float.
 */
#include "LowPass12321.h"

#include <emmintrin.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "AlignedArray.h"
#include "ElementTypeDispatch.h"
#include "SimdSupport.h"

namespace vrk::qz {
namespace {

// Repeats the edge sample: -1 and -2 give 0, while n and n + 1 give n - 1.
inline int32_t clampIndex(int32_t i, int32_t n) {
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// The integer quotient s / 9 (toward zero), as s x 1/9 in double truncated.
inline int32_t ninth(int32_t s) {
    // For example, s = 20 gives 2, and for signed images s = -20 gives -2.
    return static_cast<int32_t>(s * (1.0 / 9.0));
}

// Four sums s / 9 in single precision, truncated, stored as 16-bit words.
inline void storeNinths(__m128 s, uint16_t* out) {
    alignas(16) int32_t q[4];
    // The cvtt conversion truncates toward zero, the same rounding as the integer casts in ninth.
    _mm_store_si128(reinterpret_cast<__m128i*>(q),
                    _mm_cvttps_epi32(_mm_div_ps(s, _mm_set1_ps(9.0f))));
    for (int32_t n = 0; n < 4; ++n) {
        out[n] = static_cast<uint16_t>(q[n]);
    }
}

inline uint16_t ninthSingle(float s) {
    return static_cast<uint16_t>(static_cast<int32_t>(s / 9.0f));
}

}  // namespace

// Because the weights sum to 9, every quotient lies within the range of the input samples, so the
// cast back to T stays inside T's range.
template <typename T>
void lowPass12321Plain(const T* src, T* dst, int32_t hgh, int32_t wid, bool acrossRows) {
    for (int32_t r = 0; r < hgh; ++r) {
        T* out = dst + static_cast<size_t>(r) * wid;
        if (acrossRows) {
            const T* row[5];
            for (int32_t k = 0; k < 5; ++k) {
                // Takes the five rows r - 2 .. r + 2, clamped; for r = 0 that is rows 0, 0, 0, 1,
                // 2.
                row[k] = src + static_cast<size_t>(clampIndex(r + k - 2, hgh)) * wid;
            }
            for (int32_t c = 0; c < wid; ++c) {
                const int32_t s =
                    row[0][c] + 2 * row[1][c] + 3 * row[2][c] + 2 * row[3][c] + row[4][c];
                out[c] = static_cast<T>(ninth(s));
            }
        } else {
            const T* row = src + static_cast<size_t>(r) * wid;
            for (int32_t c = 0; c < wid; ++c) {
                const int32_t s = row[clampIndex(c - 2, wid)] + 2 * row[clampIndex(c - 1, wid)] +
                                  3 * row[c] + 2 * row[clampIndex(c + 1, wid)] +
                                  row[clampIndex(c + 2, wid)];
                out[c] = static_cast<T>(ninth(s));
            }
        }
    }
}

// The plain form is linked only for these three element types.
template void lowPass12321Plain(const uint8_t*, uint8_t*, int32_t, int32_t, bool);
template void lowPass12321Plain(const uint16_t*, uint16_t*, int32_t, int32_t, bool);
template void lowPass12321Plain(const int16_t*, int16_t*, int32_t, int32_t, bool);

int32_t lowPass12321Sse(const uint16_t* src, uint16_t* dst, int32_t hgh, int32_t wid,
                        bool acrossRows) {
    if (hgh <= 0 || wid <= 0) {
        return qz::kSuccess;
    }
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 three = _mm_set1_ps(3.0f);
    if (!acrossRows) {
        // One scratch row: the source row in float with two repeated edge
        // samples on each side.
        AlignedArray<float> scratch;
        if (!scratch.allocate(static_cast<size_t>(wid) + 4)) {
            return qz::kNoMemory;
        }
        // p points two past the start, so p[-2] and p[wid + 1] are valid; the fill loop copies the
        // clamped edge samples there.
        float* p = scratch.data() + 2;
        for (int32_t r = 0; r < hgh; ++r) {
            const uint16_t* row = src + static_cast<size_t>(r) * wid;
            for (int32_t c = -2; c < wid + 2; ++c) {
                p[c] = row[clampIndex(c, wid)];
            }
            uint16_t* out = dst + static_cast<size_t>(r) * wid;
            int32_t c = 0;
            for (; c + 4 <= wid; c += 4) {
                // The grouping of the additions differs from the scalar tail, but the results are
                // equal because every term is a small integer and is added exactly.
                const __m128 s = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_loadu_ps(p + c - 2),
                                          _mm_mul_ps(two, _mm_loadu_ps(p + c - 1))),
                               _mm_mul_ps(three, _mm_loadu_ps(p + c))),
                    _mm_add_ps(_mm_mul_ps(two, _mm_loadu_ps(p + c + 1)), _mm_loadu_ps(p + c + 2)));
                storeNinths(s, out + c);
            }
            for (; c < wid; ++c) {
                out[c] = ninthSingle(p[c - 2] + 2.0f * p[c - 1] + 3.0f * p[c] + 2.0f * p[c + 1] +
                                     p[c + 2]);
            }
        }
        return qz::kSuccess;
    }
    // Five scratch rows, a ring in which source row i lives in slot i mod 5.
    const size_t pitch = (static_cast<size_t>(wid) + 7) / 8 * 8;
    // The pitch rounds wid up to a multiple of 8 floats, so every slot starts at the same
    // alignment as the start of scratch. The aligned _mm_load_ps below need this at offsets c that
    // are multiples of 4.
    AlignedArray<float> scratch;
    if (!scratch.allocate(pitch * 5)) {
        return qz::kNoMemory;
    }
    // held[s] names the source row now in slot s; -1 marks an empty slot.
    int32_t held[5] = {-1, -1, -1, -1, -1};
    for (int32_t r = 0; r < hgh; ++r) {
        const float* row[5];
        for (int32_t k = 0; k < 5; ++k) {
            const int32_t i = clampIndex(r + k - 2, hgh);
            float* slot = scratch.data() + (i % 5) * pitch;
            // Five consecutive row indexes fall into five different slots, so loading one row
            // never evicts another that this row still needs. Moving from r to r + 1 loads at most
            // one new row: r = 3 needs rows 1..5, and row 5 replaces row 0 in slot 0.
            if (held[i % 5] != i) {
                const uint16_t* s = src + static_cast<size_t>(i) * wid;
                for (int32_t c = 0; c < wid; ++c) {
                    slot[c] = s[c];
                }
                held[i % 5] = i;
            }
            row[k] = slot;
        }
        uint16_t* out = dst + static_cast<size_t>(r) * wid;
        int32_t c = 0;
        for (; c + 4 <= wid; c += 4) {
            const __m128 s = _mm_add_ps(
                _mm_add_ps(
                    _mm_add_ps(_mm_load_ps(row[0] + c), _mm_mul_ps(two, _mm_load_ps(row[1] + c))),
                    _mm_mul_ps(three, _mm_load_ps(row[2] + c))),
                _mm_add_ps(_mm_mul_ps(two, _mm_load_ps(row[3] + c)), _mm_load_ps(row[4] + c)));
            storeNinths(s, out + c);
        }
        for (; c < wid; ++c) {
            out[c] = ninthSingle(row[0][c] + 2.0f * row[1][c] + 3.0f * row[2][c] +
                                 2.0f * row[3][c] + row[4][c]);
        }
    }
    return qz::kSuccess;
}

bool lowPassOnlyRequested() {
    // getenv returns non-null for any set value, including an empty one.
    return std::getenv("QZ_LP_VERTICAL_12321_ONLY") != nullptr;
}

}  // namespace vrk::qz

int32_t QZ_LowPass12321(const void* src, void* dst, int32_t hgh, int32_t wid, int32_t type,
                        bool acrossRows) {
    using namespace vrk::qz;
    // A negative size would send the row pointers below the image and walk
    // billions of rows; an image without elements has nothing to smooth.
    if (hgh < 0 || wid < 0) {
        return vrk::qz::kInvalidBufferSize;
    }
    // An image with no elements has nothing to smooth, so this returns success without touching
    // dst.
    if (hgh == 0 || wid == 0) {
        return vrk::qz::kSuccess;
    }
    int32_t result = vrk::qz::kSuccess;
    const bool known = withElementType(type, ImageElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        // Only the unsigned 16-bit images have a SIMD form.
        if constexpr (std::is_same_v<T, uint16_t>) {
            if (sseEnabled()) {
                result = lowPass12321Sse(static_cast<const T*>(src), static_cast<T*>(dst), hgh, wid,
                                         acrossRows);
                return;
            }
        }
        lowPass12321Plain(static_cast<const T*>(src), static_cast<T*>(dst), hgh, wid, acrossRows);
    });
    // A false answer from withElementType means the type was not handled, and it becomes
    // kInvalidImageFormat. The plain path leaves result at kSuccess.
    return known ? result : vrk::qz::kInvalidImageFormat;
}
