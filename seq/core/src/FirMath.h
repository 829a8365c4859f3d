#pragma once

#include <cstdint>
#include <vector>

// Numeric helpers of the FIR design routines.
namespace vrk::seq {

// Weight of a tone-burst window at relative position x (0 at the ends of the
// burst, 1 in its middle). kind: 2 Hann, 3 Hamming, 4 Blackman, else 1.
double burstWindow(int kind, double x);

// Window values of a burst of n taps, tap i at x = (h - |i - h|) / h, h = n / 2.
std::vector<double> burstEnvelope(int kind, int n);

// Coefficient mask m read as a signed field: the mask's top bit carries the sign.
int32_t signedTap(int32_t tap, int32_t mask);

// A computed tap truncated into the signed field of mask m. A tap beyond the
// field's ends stops there: wrapped, a large tap would flip its sign.
int32_t saturatedTap(double value, int32_t mask);

}  // namespace vrk::seq
