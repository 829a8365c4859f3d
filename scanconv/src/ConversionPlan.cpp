/*
 * Rearranges the lookup table, which lists entries word by word from the highest input word down,
 * into a plan in output-pixel order. buildFromTable first walks the table, stepping the current
 * word on each end mark, and stores every writing entry's frame offset and weight index in its
 * pixel's slot. It then sweeps the slots in pixel order, grouping adjacent pixels into spans, and
 * appends the padding. buildConversionPlan empties the plan before building and empties it again
 * on refusal or failed allocation.
 */
#include "ConversionPlan.h"

#include <new>

#include "LookupTableBuilder.h"

namespace vrk::scanconv {

namespace {

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// The largest offset that fits in the 24 bits above the weight index: 2^24 - 1 = 16777215.
constexpr int64_t kMaxPlanOffset = (int64_t{1} << (32 - kPlanOffsetShift)) - 1;

bool buildFromTable(const std::vector<uint32_t>& table, int64_t samplesPerLine, int64_t lines,
                    int64_t outputPixels, ConversionPlan& plan) {
    // Each pixel's plan entry, by pixel; kNoEntry where the table writes none.
    std::vector<uint32_t> byPixel(static_cast<size_t>(outputPixels), kNoEntry);
    // Matches firstWord: 128 samples by 10 lines give 9 * 128 / 4 - 1 = 287, so the first word
    // starts at byte 1148.
    int64_t word = (lines - 1) * samplesPerLine / 4 - 1;
    size_t written = 0;
    for (uint32_t e : table) {
        if ((e & kWeightIndexMask) >= kFirstPixelWeightIndex) {
            // The byte of the upper-left neighbour: the word's first byte plus the lane from bits
            // 30-31.
            const int64_t offset = 4 * word + (e >> kLaneShift);
            const int64_t pixel = (e >> kPixelShift) & kPixelMask;
            if (offset < 0 || offset > kMaxPlanOffset || pixel >= outputPixels)
                return false;
            uint32_t& slot = byPixel[static_cast<size_t>(pixel)];
            if (slot != kNoEntry)
                return false;
            slot = (static_cast<uint32_t>(offset) << kPlanOffsetShift) | (e & kWeightIndexMask);
            ++written;
        }
        // Checked after the entry because the mark sits on its word's last entry, including an
        // empty word's lone entry.
        if (e & kEndMark)
            --word;
    }

    plan.entries.reserve(written + kPlanPadding);
    for (size_t pixel = 0; pixel < byPixel.size(); ++pixel) {
        if (byPixel[pixel] == kNoEntry)
            continue;
        // A pixel that does not follow the last span's end opens a new span: pixels 5, 6 and 9
        // give spans {5, 2} and {9, 1}.
        if (plan.spans.empty() ||
            plan.spans.back().pixel + plan.spans.back().count != static_cast<uint32_t>(pixel)) {
            plan.spans.push_back({static_cast<uint32_t>(pixel), 0});
        }
        ++plan.spans.back().count;
        plan.entries.push_back(byPixel[pixel]);
    }
    plan.entries.insert(plan.entries.end(), kPlanPadding, 0);
    return true;
}

}  // namespace

bool buildConversionPlan(const std::vector<uint32_t>& table, int64_t samplesPerLine, int64_t lines,
                         int64_t outputPixels, ConversionPlan& plan) {
    plan.entries.clear();
    plan.spans.clear();
    try {
        if (buildFromTable(table, samplesPerLine, lines, outputPixels, plan))
            return true;
    } catch (const std::bad_alloc&) {
    }
    plan.entries.clear();
    plan.spans.clear();
    return false;
}

}  // namespace vrk::scanconv
