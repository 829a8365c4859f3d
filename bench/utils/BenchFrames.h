#pragma once

#include <vector>

namespace vrk::bench {

using Frame = std::vector<unsigned char>;

constexpr int kLines = 256;
constexpr int kSamples = 1024;

// Envelope-detected speckle: Rayleigh-distributed samples fading with depth,
// log-compressed to 8 bits, as the board delivers B-mode line data.
Frame speckleFrame(unsigned seed);

// A run of frames of one scene, each moving a little from the one before:
// the case the run-length coder's frame differences are made for.
std::vector<Frame> slowlyChangingFrames(int count);

}  // namespace vrk::bench
