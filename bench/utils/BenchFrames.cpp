/*
 * Builds deterministic synthetic B-mode frames of kLines × kSamples bytes from fixed seeds, so
 * every benchmark run codes the same data. slowlyChangingFrames starts from speckleFrame(1) and
 * overwrites a few short spans per frame, copying the scene after each round of changes.
 */
#include "BenchFrames.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vrk::bench {

Frame speckleFrame(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Frame frame(static_cast<size_t>(kLines) * kSamples);
    for (int line = 0; line < kLines; ++line) {
        for (int s = 0; s < kSamples; ++s) {
            const double i = gauss(random);
            const double q = gauss(random);
            // The depth fade falls to e^-2 ≈ 0.135 at the last sample.
            const double amplitude = std::hypot(i, q) * std::exp(-2.0 * s / kSamples);
            // The 1e-3 keeps log10 finite at zero amplitude. Example: amplitude 1 gives 0 + 60 =
            // 60 dB, and 60 × 3 = 180.
            const double db = 20.0 * std::log10(amplitude + 1e-3) + 60.0;
            frame[static_cast<size_t>(line) * kSamples + s] =
                static_cast<unsigned char>(std::clamp(db * 3.0, 0.0, 255.0));
        }
    }
    return frame;
}

std::vector<Frame> slowlyChangingFrames(int count) {
    std::vector<Frame> frames;
    Frame scene = speckleFrame(1);
    std::mt19937 random(2);
    for (int n = 0; n < count; ++n) {
        // A few lines change from one frame to the next; the rest stands.
        for (int k = 0; k < 8; ++k) {
            const size_t line = random() % kLines;
            // The start lies in the first half of the line and the span is kSamples / 4 = 256
            // bytes long, so it ends by sample 511 + 256 = 767 and never crosses into the next
            // line.
            const size_t at = line * kSamples + random() % (kSamples / 2);
            std::fill_n(scene.begin() + at, kSamples / 4, static_cast<unsigned char>(random()));
        }
        frames.push_back(scene);
    }
    return frames;
}

}  // namespace vrk::bench
