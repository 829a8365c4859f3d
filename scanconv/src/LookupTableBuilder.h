#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScanParameters.h"

namespace vrk::scanconv {

// A lookup-table entry is 32 bits:
//   bits 0-7    weight index, line fraction * 16 + sample fraction
//   bits 8-27   output pixel, row * width + column
//   bit 28      end mark, set on the last entry of an input word
//   bits 30-31  byte lane of the upper-left neighbour inside its input word
// The table lists the input words from the highest down to word 0; a word
// that no pixel uses is one entry holding the end mark alone.
inline constexpr uint32_t kEndMark = 0x10000000u;
inline constexpr uint32_t kEmptyWordEntry = kEndMark;
inline constexpr int kPixelShift = 8;
inline constexpr uint32_t kPixelMask = 0xFFFFFu;
inline constexpr int kLaneShift = 30;
inline constexpr uint32_t kWeightIndexMask = 0xFFu;

// Every pixel entry has a line fraction of at least 2, so a weight index
// below this marks an empty word's entry, which writes nothing.
inline constexpr uint32_t kFirstPixelWeightIndex = 0x20u;

// The table keeps a word's entry count in one byte.
inline constexpr int64_t kMaxEntriesPerWord = 255;

// Entries the table may hold: one per output pixel plus 120004 more.
inline int64_t lookupTableCapacity(const ScanParameters& p) {
    return (int64_t{p.outputWidth} * p.outputHeight * 4 + 480016) / 4;
}

// Line fractions are squeezed from 0..15 into 2..13.
inline int32_t squeezeLineFraction(int32_t fraction) {
    return 2 + (11 * fraction) / 15;
}

// Builds the lookup table for the parameters. Returns false, leaving the
// table empty, when the parameters are refused by parametersAreValid, a word
// would collect more than kMaxEntriesPerWord entries, or the table would
// exceed lookupTableCapacity.
bool buildLookupTable(const ScanParameters& parameters, std::vector<uint32_t>& table);

// Why buildLookupTable refuses parameters that parametersAreValid accepts,
// in the terms of wensa::init's arguments; empty when it builds the table.
std::string lookupTableRefusal(const ScanParameters& parameters);

}  // namespace vrk::scanconv
