#pragma once

#include <array>

// Frequency-sampling FIR design on 1024 points: a pass-band mask, its
// circular impulse response, one half of it windowed and quantised.
namespace vrk::seq {

class FirFrequencyDesign {
  public:
    static constexpr int kPoints = 1024;
    // The largest half length whose 2L - 1 taps fit the design points.
    static constexpr int kMaxHalfLength = kPoints / 2;

    // halfLength L (1 .. kMaxHalfLength), maxCoefficient q (-1: no
    // quantisation), window kind 0 none, 1 triangle, 2 Hann, 3 Hamming,
    // 4 Blackman (any other kind gives zero taps).
    FirFrequencyDesign(int halfLength, int maxCoefficient, int window);

    // Masks with integer bin limits (frequency x 1024) / samplingFrequency.
    void setLowPass(int samplingFrequency, int cutOff);
    void setHighPass(int samplingFrequency, int cutOff);
    void setBandPass(int samplingFrequency, int low, int high);

    // Impulse response, window and quantisation; the taps are then tap(k),
    // k = 0 .. L - 1, symmetric around k = 0.
    void run();
    double tap(int k) const { return m_taps[k]; }

  private:
    int m_halfLength;
    int m_maxCoefficient;
    int m_window;
    std::array<double, kPoints> m_mask{};
    std::array<double, kPoints> m_taps{};
};

}  // namespace vrk::seq
