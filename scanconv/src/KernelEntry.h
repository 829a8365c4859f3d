#pragma once

#include "ConversionKernels.h"
#include "LookupTableBuilder.h"

namespace vrk::scanconv {

// The word the table starts with: the highest one that can hold an
// upper-left neighbour. Each end mark steps one word (4 bytes) down.
inline const uint8_t* firstWord(const ConversionJob& job) {
    return job.input + ((job.lines - 1) * job.samplesPerLine / 4 - 1) * 4;
}

inline bool entryWrites(uint32_t e) {
    return (e & kWeightIndexMask) >= kFirstPixelWeightIndex;
}

inline uint8_t* entryPixel(uint32_t e, uint8_t* output) {
    return output + ((e >> kPixelShift) & kPixelMask);
}

// The reference arithmetic of the 8-bit conversion for one entry; steps the
// word on the end mark.
inline void convertEntry(uint32_t e, const uint8_t*& word, const ConversionJob& job) {
    if (entryWrites(e)) {
        const uint8_t* p = word + (e >> kLaneShift);
        const int64_t spl = job.samplesPerLine;
        const BilinearWeights& w = (*job.weights)[e & kWeightIndexMask];
        *entryPixel(e, job.output) = static_cast<uint8_t>(
            (p[0] * w.w0 + p[spl] * w.w1 + p[1] * w.w2 + p[spl + 1] * w.w3) >> 8);
    }
    if (e & kEndMark)
        word -= 4;
}

}  // namespace vrk::scanconv
