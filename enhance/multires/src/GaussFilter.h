#pragma once

#include <array>
#include <cstdint>

namespace vrk::qz {

// The normalised two-dimensional Gaussian of the soft convolution: weights
// K[i][j] for offsets i, j in -h .. h, h at most 25. Each caller keeps its
// own, so that smoothing may run on several threads at once.
class GaussKernel {
  public:
    static constexpr int32_t kMaxHalfWidth = 25;
    static constexpr int32_t kMaxSide = 2 * kMaxHalfWidth + 1;

    int32_t halfWidth() const { return m_halfWidth; }
    float at(int32_t i, int32_t j) const { return row(i)[j]; }
    // Kernel row i (offset -h .. h), pointing at its centre weight.
    const float* row(int32_t i) const {
        return &m_weights[(i + m_halfWidth) * kMaxSide + m_halfWidth];
    }

    // Sets the half width and the weights (row-major, side 2h + 1).
    void assign(int32_t halfWidth, const float* weights);

  private:
    int32_t m_halfWidth = 0;
    std::array<float, kMaxSide * kMaxSide> m_weights{};
};

// True when the kernel is positive and mirror symmetric, and every sum of
// its products with samples of type T, in whatever order and grouping, is
// exact in double: every order then gives the plain row workers' result.
template <typename T>
bool sumsAreExact(const GaussKernel& kernel);

// True when, besides, a weight depends only on its distances from the centre
// along the two axes, whichever axis holds which: w(i, j) == w(j, i).
template <typename T>
bool sumsAreExactByDistance(const GaussKernel& kernel);

// The whole image through the plain row workers, or through a wider form,
// which gives the same results and returns 1 when its row cache cannot be
// allocated (else 0). The AVX-512 form takes only kernels for which
// sumsAreExactByDistance holds.
template <typename T>
void gaussFilterPlain(const T* src, T* dst, int32_t hgh, int32_t wid, const GaussKernel& kernel);
template <typename T>
int32_t gaussFilterAvx2(const T* src, T* dst, int32_t hgh, int32_t wid, const GaussKernel& kernel);
template <typename T>
int32_t gaussFilterAvx512(const T* src, T* dst, int32_t hgh, int32_t wid,
                          const GaussKernel& kernel);

}  // namespace vrk::qz

// Builds the kernel of half width h into *kernel: 0, or 21 (with a trace)
// for h outside 0 .. 25, *kernel then unchanged.
int32_t QZ_GetGaussFilter(vrk::qz::GaussKernel* kernel, int32_t halfWidth);

// Row workers, one per element type: output row `out` (wid elements) from
// the row window, whose entries window[-h] .. window[h] are the source rows
// already clamped to the image.
void QZ_GaussRowUC(const uint8_t* const* window, const vrk::qz::GaussKernel& kernel, uint8_t* out,
                   int32_t halfWidth, int32_t wid);
void QZ_GaussRowUS(const uint16_t* const* window, const vrk::qz::GaussKernel& kernel, uint16_t* out,
                   int32_t halfWidth, int32_t wid);
void QZ_GaussRowSS(const int16_t* const* window, const vrk::qz::GaussKernel& kernel, int16_t* out,
                   int32_t halfWidth, int32_t wid);
