#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrk::scanconv {

// The lookup table rearranged into output order, for kernels that store whole
// runs of pixels at once instead of one scattered byte each.
//
// An entry is 32 bits: the weight index in bits 0-7, the frame offset of the
// upper-left neighbour in bits 8-31. The entries of the pixels the table
// writes follow each other row by row; a span names a run of adjacent pixels
// and how many entries it takes. kPlanPadding entries of frame offset 0 and
// weight index 0 end the list, so that a kernel may read a whole group of
// entries past the last span.
struct PlanSpan {
    uint32_t pixel;
    uint32_t count;
};

struct ConversionPlan {
    std::vector<uint32_t> entries;
    std::vector<PlanSpan> spans;
};

inline constexpr size_t kPlanPadding = 16;
inline constexpr int kPlanOffsetShift = 8;

// Rearranges a table built for a frame of samplesPerLine x lines bytes
// whose pixels fall below outputPixels. Returns false, leaving the plan
// empty, when the table names a pixel beyond outputPixels, writes a pixel
// twice, or holds an offset the entry cannot carry.
bool buildConversionPlan(const std::vector<uint32_t>& table, int64_t samplesPerLine, int64_t lines,
                         int64_t outputPixels, ConversionPlan& plan);

}  // namespace vrk::scanconv
