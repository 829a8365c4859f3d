#include "ConversionKernels.h"

#include <algorithm>

#include "KernelEntry.h"

namespace vrk::scanconv {

namespace {

// The neighbours of an entry: a, c on the entry's line, b, d one line below.
struct Neighbours {
    int a;
    int b;
    int c;
    int d;
};

inline Neighbours neighboursOf(const uint8_t* upperLeft, int64_t samplesPerLine) {
    return {upperLeft[0], upperLeft[samplesPerLine], upperLeft[1], upperLeft[samplesPerLine + 1]};
}

// The threshold conversion's step across one pair of values: their weighted
// mean, plus 16 times the near weight when the far value exceeds the near
// one by more than the threshold, plus 16 times the far weight in the
// opposite case.
inline int16_t thresholdStep(int near, int far, int nearWeight, int farWeight, int threshold) {
    int value = (nearWeight * near + farWeight * far) >> 4;
    if (far > near + threshold)
        value += 16 * nearWeight;
    if (near > far + threshold)
        value += 16 * farWeight;
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

}  // namespace

void convertFrameScalar(const ConversionJob& job) {
    const uint8_t* word = firstWord(job);
    for (size_t i = 0; i < job.entries; ++i) convertEntry(job.table[i], word, job);
}

void convertFrameThreshold(const ConversionJob& job, uint8_t threshold) {
    const uint8_t* word = firstWord(job);
    for (size_t i = 0; i < job.entries; ++i) {
        const uint32_t e = job.table[i];
        if (entryWrites(e)) {
            const Neighbours n = neighboursOf(word + (e >> kLaneShift), job.samplesPerLine);
            // Separable weights: w0 = 16 - line fraction, w1 = line fraction,
            // w2 = sample fraction, w3 = 16 - sample fraction.
            const BilinearWeights& w = (*job.weights)[e & kWeightIndexMask];
            const int16_t upper = thresholdStep(n.a, n.c, w.w3, w.w2, threshold);
            const int16_t lower = thresholdStep(n.b, n.d, w.w3, w.w2, threshold);
            const int16_t value = thresholdStep(upper, lower, w.w0, w.w1, threshold);
            *entryPixel(e, job.output) = static_cast<uint8_t>(value & 0xFF);
        }
        if (e & kEndMark)
            word -= 4;
    }
}

}  // namespace vrk::scanconv
