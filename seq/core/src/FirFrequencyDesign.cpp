/*
 * Designs a symmetric FIR filter by frequency sampling on 1024 points. A set method fills the mask
 * with 1 on the pass bins and their mirror bins, so the mask is real and even. run then transforms
 * it to a real, circular impulse response and windows the L taps on each side of time 0. It can
 * also scale and round the taps so that the centre tap's magnitude becomes maxCoefficient.
 */
#include "FirFrequencyDesign.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vrk::seq {
namespace {

using Complex = std::complex<double>;
constexpr int kPoints = FirFrequencyDesign::kPoints;

int binOf(int samplingFrequency, int frequency) {
    // The product is taken in 64 bits; for example, 5000000 at 40000000 Hz gives 5000000 * 1024 /
    // 40000000 = 128.
    return static_cast<int>(static_cast<int64_t>(frequency) * kPoints / samplingFrequency);
}

// Unnormalised backward transform, V[k] = sum v[j] e^(+2 pi i j k / N), by
// an iterative radix-2 FFT.
void backwardTransform(std::vector<Complex>& v) {
    const int n = static_cast<int>(v.size());
    // The size must be a power of two; this loop puts the elements in bit-reversed index order
    // before the butterflies.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(v[i], v[j]);
        }
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * std::numbers::pi / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < len / 2; ++k) {
                const Complex w = std::polar(1.0, angle * k);
                const Complex even = v[start + k];
                const Complex odd = v[start + k + len / 2] * w;
                v[start + k] = even + odd;
                v[start + k + len / 2] = even - odd;
            }
        }
    }
}

// Halves round up: ceil(x) - 1 only when ceil(x) lies more than 0.5 above x.
double roundHalfUp(double x) {
    // Halves go toward plus infinity: 2.5 gives 3, -2.5 gives -2, and 2.3 gives 2.
    const double up = std::ceil(x);
    return up - x > 0.5 ? up - 1.0 : up;
}

}  // namespace

FirFrequencyDesign::FirFrequencyDesign(int halfLength, int maxCoefficient, int window)
    : m_halfLength(halfLength), m_maxCoefficient(maxCoefficient), m_window(window) {}

void FirFrequencyDesign::setLowPass(int samplingFrequency, int cutOff) {
    const int cut = binOf(samplingFrequency, cutOff);
    for (int k = 0; k < kPoints; ++k) {
        m_mask[k] = (k <= cut || k >= kPoints - cut) ? 1.0 : 0.0;
    }
}

void FirFrequencyDesign::setHighPass(int samplingFrequency, int cutOff) {
    const int cut = binOf(samplingFrequency, cutOff);
    for (int k = 0; k < kPoints; ++k) {
        m_mask[k] = (k <= cut || k >= kPoints - cut) ? 0.0 : 1.0;
    }
}

void FirFrequencyDesign::setBandPass(int samplingFrequency, int low, int high) {
    const int lo = binOf(samplingFrequency, low);
    const int hi = binOf(samplingFrequency, high);
    for (int k = 0; k < kPoints; ++k) {
        const bool inBand = (lo <= k && k <= hi) || (kPoints - hi <= k && k <= kPoints - lo);
        m_mask[k] = inBand ? 1.0 : 0.0;
    }
}

void FirFrequencyDesign::run() {
    std::vector<Complex> response(m_mask.begin(), m_mask.end());
    backwardTransform(response);

    const int L = m_halfLength;
    const double M = L - 1;
    const double pi = std::numbers::pi;
    auto weight = [&](int mm) {
        // A single-tap design keeps its only tap.
        if (M <= 0) {
            return m_window >= 0 && m_window <= 4 ? 1.0 : 0.0;
        }
        switch (m_window) {
            case 0:
                return 1.0;
            case 1:
                return mm / M;
            case 2:
                return 0.5 - 0.5 * std::cos(pi * mm / M);
            case 3:
                return 0.54 - 0.46 * std::cos(pi * mm / M);
            case 4:
                return 0.42 - 0.5 * std::cos(pi * mm / M) + 0.08 * std::cos(2.0 * pi * mm / M);
            default:
                return 0.0;
        }
    };
    m_taps.fill(0.0);
    for (int k = 0; k < kPoints; ++k) {
        // Bins 1025-L .. 1023 hold times -(L-1) .. -1. mm counts from the outer edge, so the
        // window peaks at k = 0, where mm = M.
        if (k <= L - 1) {
            m_taps[k] = weight(L - 1 - k) * response[k].real();
        } else if (k >= kPoints + 1 - L) {
            m_taps[k] = weight(L + k - (kPoints + 1)) * response[k].real();
        }
    }

    // The centre tap is the divisor, so a zero centre tap leaves the taps unscaled.
    if (m_maxCoefficient == -1 || m_taps[0] == 0.0) {
        return;
    }
    const double centre = std::fabs(m_taps[0]);
    for (double& t : m_taps) {
        // For example, q 127, a centre tap of 0.5 and a tap of 0.1 give 25.4, which rounds to 25.
        t = roundHalfUp(m_maxCoefficient * t / centre);
    }
}

}  // namespace vrk::seq
