/*
 * Runs one convolution filter in integer arithmetic. The image is padded by edge replication, and
 * its samples are shifted per the control word. They are then interleaved so that one 8-word
 * vector holds a sample pair from each of the four row quarters. The kernel is centred in 15 x 15
 * and turned into a multiply-add table, and each step sums coefficient pairs against those
 * vectors, giving two neighbouring outputs in every quarter at once. pmaddwd_filter expects its
 * input in the interleaved layout that pmaddwd_prepare_input produces. SSE2 or AVX2 is picked at
 * run time, and the scalar twins compute the same sums one sample at a time.
 */
#include "IntegerPath.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "AlignedBuffer.h"
#include "ConvState.h"
#include "IntegerPathBlocks.h"

namespace {

// Every kernel is centred in a 15 x 15 square, so sides 1 to 15 share one table shape and one
// loop; the zero border is skipped through P.
constexpr int32_t kCentredSide = 15;
// Rows above and below get kPad copies of the edge row. On the left, kPad - 1 = 7 copies of the
// first sample put padded column x + 7 over image column x, the centre tap.
constexpr int32_t kPad = 8;
// Zero floats on each side of an output row: a plane row is w + 16 floats, and the sums land at
// kMargin .. kMargin + w - 1.
constexpr int32_t kMargin = 8;

using vrk::conv::firstC0;
using vrk::conv::firstC1;
using vrk::conv::lastC0;
using vrk::conv::lastC1;

// P is (15 - side) / 2, the zero border of the centred kernel; as a template parameter it turns
// the block bounds into constants. Needs w to be a multiple of 32, so that the step count w / 8 is
// even and steps pair up.
template <int32_t P>
void convolveSse2(const int16_t* interleaved, float* plane, int32_t w, int32_t h,
                  const int16_t* table) {
    // The interleaved stride is w / 8 + 8 vectors of 8 words.
    const int32_t rowWords = w + 64;
    const int32_t quarter = w / 4;
    const int32_t steps = w / 8;
    for (int32_t y = 0; y < h; ++y) {
        float* out = plane + static_cast<ptrdiff_t>(y) * (w + 2 * kMargin);
        std::fill(out, out + kMargin, 0.0f);
        std::fill(out + kMargin + w, out + 2 * kMargin + w, 0.0f);
        __m128 heldEven = _mm_setzero_ps(), heldOdd = _mm_setzero_ps();
        // Step i covers pair i of every quarter: lane q of s0 ends as the output at quarter column
        // 2i, and lane q of s1 at column 2i + 1.
        for (int32_t i = 0; i < steps; ++i) {
            __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
            // Kernel rows outside P .. 14 - P are zero in the centred kernel and are skipped.
            // Interleaved row y + 1 + r holds image row y + r - 7, so r = 7 is the centre row.
            for (int32_t r = P; r <= 14 - P; ++r) {
                const __m128i* row = reinterpret_cast<const __m128i*>(
                    interleaved + static_cast<ptrdiff_t>(y + 1 + r) * rowWords);
                // Each kernel row takes 128 table words: 8 blocks of a C0 and a C1 vector. The
                // aligned loads work because each row is 2w + 128 bytes, a multiple of 16, so
                // every row keeps the block start's alignment.
                const __m128i* coefficients = reinterpret_cast<const __m128i*>(table + r * 128);
                // C0 block m against vector i + m adds K(r, 2m) x[2i + 2m] + K(r, 2m + 1) x[2i +
                // 2m + 1] per lane, so summed over m it gives quarter column 2i. Example side 3: P
                // = 6, and blocks 3 and 4 cover columns 6 .. 9.
                for (int32_t m = firstC0(P); m <= lastC0(P); ++m) {
                    s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_load_si128(coefficients + 2 * m),
                                                          _mm_load_si128(row + i + m)));
                }
                // C1 pairs K(r, 2m - 1), K(r, 2m) with the same vectors, moving the sum one column
                // right, to quarter column 2i + 1.
                for (int32_t m = firstC1(P); m <= lastC1(P); ++m) {
                    s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_load_si128(coefficients + 2 * m + 1),
                                                          _mm_load_si128(row + i + m)));
                }
            }
            // Each 32-bit sum becomes a float only here, once, as in the scalar twin.
            const __m128 even = _mm_cvtepi32_ps(s0);
            const __m128 odd = _mm_cvtepi32_ps(s1);
            // Even steps are held so that two steps give four consecutive results per quarter, one
            // 4-float store each; step i = 1 writes columns 0 .. 3 of every quarter.
            if ((i & 1) == 0) {
                heldEven = even;
                heldOdd = odd;
                continue;
            }
            // Quarter q gets its four consecutive results 2i - 2 .. 2i + 1.
            __m128 a = heldEven, b = heldOdd, c = even, d = odd;
            // Transposing (even and odd of step i - 1, even and odd of step i) puts quarter q's
            // four results in vector q.
            _MM_TRANSPOSE4_PS(a, b, c, d);
            // Quarter q starts w / 4 floats after quarter q - 1, so the four stores land at the
            // same offset within each quarter.
            float* first = out + kMargin + 2 * i - 2;
            _mm_storeu_ps(first, a);
            _mm_storeu_ps(first + quarter, b);
            _mm_storeu_ps(first + 2 * quarter, c);
            _mm_storeu_ps(first + 3 * quarter, d);
        }
    }
}

}  // namespace

namespace vrk::conv {

// Only odd sides up to 15 fit centred in 15 x 15 with an equal border on each side.
bool isIntegerPathSide(int32_t side) {
    return side >= 1 && side <= kCentredSide && side % 2 == 1;
}

// Example: control 0x106 shifts -32768 arithmetically by 6, giving -512. Without bit 0x100, 0xFFFF
// is taken as unsigned and shifted by 8, giving 255. A count of 20 acts as 15.
int16_t shiftSample(int16_t sample, int32_t control) {
    if ((control & 0x100) != 0) {
        const int32_t count = std::min(control & 0xFF, 15);
        return static_cast<int16_t>(sample >> count);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(sample) >> 8);
}

// Reads the padded, unshifted image and shifts each sample as it goes, using the kernel at its own
// side rather than the table; each output costs side squared products.
void integerConvolveScalar(const int16_t* padded, float* plane, int32_t w, int32_t h,
                           const int16_t* coefficients, int32_t side, int32_t control) {
    const int32_t paddedRow = w + 16;
    const int32_t half = side / 2;
    for (int32_t y = 0; y < h; ++y) {
        float* out = plane + static_cast<ptrdiff_t>(y) * (w + 2 * kMargin);
        std::fill(out, out + kMargin, 0.0f);
        std::fill(out + kMargin + w, out + 2 * kMargin + w, 0.0f);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t sum = 0;  // wraps in 32 bits like the multiply-add unit
            for (int32_t r = 0; r < side; ++r) {
                // Centred row 7 - half + r reads padded row y + 1 + that.
                const int16_t* in =
                    padded + static_cast<ptrdiff_t>(y + 8 - half + r) * paddedRow + x + 7 - half;
                for (int32_t c = 0; c < side; ++c) {
                    const int32_t product =
                        int32_t{coefficients[r * side + c]} * int32_t{shiftSample(in[c], control)};
                    sum += static_cast<uint32_t>(product);
                }
            }
            // Reading the wrapped sum back as signed gives the value that the 32-bit lane adds
            // produce.
            out[kMargin + x] = static_cast<float>(static_cast<int32_t>(sum));
        }
    }
}

}  // namespace vrk::conv

// Needs w of at least 1, since each row's first and last samples are replicated. With pad 8, a
// padded row is 7 + w + 9 words, and the 9 on the right cover the interleave's reads up to column
// w + 15. Always returns 0.
int32_t pmaddwd_pad_input(const int16_t* samples, int32_t w, int32_t h, int16_t* padded,
                          int32_t paddedRowLength, int32_t pad) {
    for (int32_t y = 0; y < h; ++y) {
        const int16_t* in = samples + static_cast<ptrdiff_t>(y) * w;
        int16_t* out = padded + static_cast<ptrdiff_t>(y + pad) * paddedRowLength;
        std::fill(out, out + pad - 1, in[0]);
        std::memcpy(out + pad - 1, in, static_cast<size_t>(w) * sizeof(int16_t));
        // Writes pad + 1 copies, from pad - 1 + w up to the row end at w + 2 * pad.
        std::fill(out + pad - 1 + w, out + 2 * pad + w, in[w - 1]);
    }
    const size_t rowBytes = static_cast<size_t>(paddedRowLength) * sizeof(int16_t);
    // Runs after the side padding, so the copied top and bottom rows carry the replicated corners
    // too.
    for (int32_t t = 0; t < pad; ++t) {
        std::memcpy(padded + static_cast<ptrdiff_t>(t) * paddedRowLength,
                    padded + static_cast<ptrdiff_t>(pad) * paddedRowLength, rowBytes);
        std::memcpy(padded + static_cast<ptrdiff_t>(h + pad + t) * paddedRowLength,
                    padded + static_cast<ptrdiff_t>(h + pad - 1) * paddedRowLength, rowBytes);
    }
    return 0;
}

// The integer path has no form below SSE2, which every x86-64 processor
// has: a lower level gets the SSE2 form.
int32_t pmaddwd_interleave_rows(const int16_t* padded, int16_t* interleaved, int32_t w, int32_t h,
                                int32_t control) {
    if (vrk::conv::convSimdLevel() >= vrk::SimdLevel::Avx2) {
        vrk::conv::interleaveRowsAvx2(padded, interleaved, w, h, control);
    } else {
        vrk::conv::interleaveRowsSse2(padded, interleaved, w, h, control);
    }
    return 0;
}

namespace vrk::conv {

// Lays out all h + 16 padded rows, padding included, since the convolution reads interleaved rows
// 1 .. h + 15.
void interleaveRowsSse2(const int16_t* padded, int16_t* interleaved, int32_t w, int32_t h,
                        int32_t control) {
    const int32_t quarter = w / 4;
    const bool arithmetic = (control & 0x100) != 0;
    // The count is set once, and the vector shifts apply it to every lane, as shiftSample does per
    // sample.
    const __m128i count = _mm_cvtsi32_si128(arithmetic ? std::min(control & 0xFF, 15) : 8);
    for (int32_t t = 0; t < h + 16; ++t) {
        const int16_t* in = padded + static_cast<ptrdiff_t>(t) * (w + 16);
        int16_t* out = interleaved + static_cast<ptrdiff_t>(t) * (w + 64);
        // Eight samples of each quarter make four vectors: vector 4s + k holds
        // the k-th sample pair of every quarter, a 4 x 4 transpose of pairs.
        for (int32_t s = 0; s < w / 32 + 2; ++s) {
            // The 16-bit pairs move as 32-bit float lanes, and the cast changes no bits. The w /
            // 32 + 2 groups fill vectors up to w / 8 + 7, at least as far as the convolution
            // reads.
            __m128 pairs[4];
            for (int32_t q = 0; q < 4; ++q) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + q * quarter + 8 * s));
                pairs[q] = _mm_castsi128_ps(arithmetic ? _mm_sra_epi16(v, count)
                                                       : _mm_srl_epi16(v, count));
            }
            _MM_TRANSPOSE4_PS(pairs[0], pairs[1], pairs[2], pairs[3]);
            for (int32_t k = 0; k < 4; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * (4 * s + k)),
                                 _mm_castps_si128(pairs[k]));
            }
        }
    }
}

// Example w = 32: quarter 8 and 12 vectors per row; vector 0 holds padded samples 0, 1, 8, 9, 16,
// 17, 24, 25, each shifted.
void interleaveRowsScalar(const int16_t* padded, int16_t* interleaved, int32_t w, int32_t h,
                          int32_t control) {
    const int32_t quarter = w / 4;
    const int32_t vectors = w / 8 + 8;
    for (int32_t t = 0; t < h + 16; ++t) {
        const int16_t* in = padded + static_cast<ptrdiff_t>(t) * (w + 16);
        int16_t* out = interleaved + static_cast<ptrdiff_t>(t) * (w + 64);
        for (int32_t v = 0; v < vectors; ++v) {
            for (int32_t q = 0; q < 4; ++q) {
                for (int32_t e = 0; e < 2; ++e) {
                    out[8 * v + 2 * q + e] = shiftSample(in[q * quarter + 2 * v + e], control);
                }
            }
        }
    }
}

}  // namespace vrk::conv

int32_t pmaddwd_prepare_input(const void* samples, int32_t w, int32_t h, int32_t control,
                              const int16_t** interleaved) {
    ConvSession& session = convState().session;
    // Both are written whole before they are read (the padded block's last
    // row is spare); blocks kept from an earlier convolution serve as well.
    const size_t paddedBytes =
        static_cast<size_t>(w + 16) * static_cast<size_t>(h + 17) * sizeof(int16_t);
    const size_t layoutBytes =
        static_cast<size_t>(h + 16) * static_cast<size_t>(w + 64) * sizeof(int16_t);
    vrk::conv::AlignedPtr<int16_t> padded(
        static_cast<int16_t*>(vrk::conv::takePlaneBlock(paddedBytes)));
    vrk::conv::AlignedPtr<int16_t> layout(
        static_cast<int16_t*>(vrk::conv::takePlaneBlock(layoutBytes)));
    // On failure neither block is recorded in the session, and *interleaved is left unset.
    if (!padded || !layout) {
        return -1;
    }
    pmaddwd_pad_input(static_cast<const int16_t*>(samples), w, h, padded.get(), w + 16, kPad);
    pmaddwd_interleave_rows(padded.get(), layout.get(), w, h, control);
    // Ownership passes to the session only after both layouts are fully written.
    session.pmaPaddedInput = padded.release();
    session.pmaInterleavedInput = layout.release();
    session.pmaPaddedBytes = paddedBytes;
    session.pmaInterleavedBytes = layoutBytes;
    *interleaved = session.pmaInterleavedInput;
    return 0;
}

int32_t pmaddwd_center_kernel(const int16_t* coefficients, int32_t side, int16_t* centred,
                              int32_t* sideOut) {
    // Zeroing first keeps the border of the square at zero, which the loops rely on: they skip
    // only whole zero rows and blocks, and blocks at the edge still read border columns.
    std::fill(centred, centred + kCentredSide * kCentredSide, int16_t{0});
    // Example side 5: p = 5, so the kernel sits at rows and columns 5 .. 9. The side must be odd
    // and at most 15, as pmaddwd_filter checks first.
    const int32_t p = (kCentredSide - side) / 2;
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            centred[(p + r) * kCentredSide + p + c] = coefficients[r * side + c];
        }
    }
    *sideOut = kCentredSide;
    return 0;
}

int32_t pmaddwd_relayout_kernel(const int16_t* coefficients, int32_t side, int16_t* table,
                                int32_t* sideOut) {
    int16_t centred[kCentredSide * kCentredSide];
    int32_t centredSide = 0;
    pmaddwd_center_kernel(coefficients, side, centred, &centredSide);
    // Column -1 (C1 of block 0) and column 15 (C0 of block 7) lie outside the square and read as
    // 0.
    auto k = [&](int32_t r, int32_t c) -> int16_t {
        return (c < 0 || c >= kCentredSide) ? int16_t{0} : centred[r * kCentredSide + c];
    };
    for (int32_t r = 0; r < kCentredSide; ++r) {
        for (int32_t m = 0; m < 8; ++m) {
            int16_t* c0 = table + r * 128 + m * 16;
            int16_t* c1 = c0 + 8;
            // Each pair is repeated 4 times, once per 32-bit lane, so every quarter gets the same
            // coefficients.
            for (int32_t pair = 0; pair < 4; ++pair) {
                c0[2 * pair] = k(r, 2 * m);
                c0[2 * pair + 1] = k(r, 2 * m + 1);
                c1[2 * pair] = k(r, 2 * m - 1);
                c1[2 * pair + 1] = k(r, 2 * m);
            }
        }
    }
    if (sideOut != nullptr) {
        *sideOut = kCentredSide;
    }
    return 0;
}

namespace vrk::conv {

void integerConvolveSse2(const int16_t* interleaved, float* plane, int32_t w, int32_t h,
                         int32_t side, const int16_t* table) {
    // For an odd side 1 .. 15, as pmaddwd_filter checks, P runs 0 .. 7: side 15 gives 0, and side
    // 1 takes the default, 7.
    switch ((kCentredSide - side) / 2) {
        case 0:
            return convolveSse2<0>(interleaved, plane, w, h, table);
        case 1:
            return convolveSse2<1>(interleaved, plane, w, h, table);
        case 2:
            return convolveSse2<2>(interleaved, plane, w, h, table);
        case 3:
            return convolveSse2<3>(interleaved, plane, w, h, table);
        case 4:
            return convolveSse2<4>(interleaved, plane, w, h, table);
        case 5:
            return convolveSse2<5>(interleaved, plane, w, h, table);
        case 6:
            return convolveSse2<6>(interleaved, plane, w, h, table);
        default:
            return convolveSse2<7>(interleaved, plane, w, h, table);
    }
}

}  // namespace vrk::conv

int32_t pmaddwd_convolve(const int16_t* interleaved, float* plane, int32_t w, int32_t h,
                         int32_t side, const int16_t* table) {
    if (vrk::conv::convSimdLevel() >= vrk::SimdLevel::Avx2) {
        vrk::conv::integerConvolveAvx2(interleaved, plane, w, h, side, table);
    } else {
        vrk::conv::integerConvolveSse2(interleaved, plane, w, h, side, table);
    }
    return 0;
}

// Always returns 0; the outcome is in d->status.
int32_t pmaddwd_filter(ConvWorkDescriptor* d) {
    // The side is checked before anything is laid out: the centring holds
    // 15 x 15 coefficients.
    if (!vrk::conv::isIntegerPathSide(d->side)) {
        std::printf("SIZE NOT IMPLEMENTED..\n");
        d->status = -1;
        return 0;
    }
    // The table of 1920 words is built on the stack per call; alignas(64) meets the aligned
    // 16-byte table loads.
    alignas(64) int16_t table[vrk::conv::kPmaddwdTableWords];
    pmaddwd_relayout_kernel(d->kernel, d->side, table, nullptr);
    // The output is taken as a float plane of d->rows rows, each w + 16 floats with zero margins.
    pmaddwd_convolve(d->integerInput, static_cast<float*>(d->output), d->rowLength, d->rows,
                     d->side, table);
    d->status = 0;
    return 0;
}
