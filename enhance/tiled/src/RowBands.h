#pragma once

#include <cstdint>
#include <functional>

namespace vrk::qz {

// Runs band(first, last) over the rows firstRow .. lastRow, cut into bands
// that the caller and the convolution library's free pool threads take in
// turn. For per-pixel work whose rows do not depend on each other: each row
// is computed as it would be in one pass, on whichever thread takes it. A
// rectangle too small to repay waking a thread runs in one band on the
// caller.
//
// A thread is woken for every pixelsPerThread pixels: the default suits the
// stages' per-pixel halves, where that many pixels are about a fifth of a
// millisecond of work, several times the cost of a wake-up; lighter work
// per pixel asks for more pixels a thread.
constexpr int64_t kStagePixelsPerThread = 16384;
void runRowBands(int32_t firstRow, int32_t lastRow, int32_t columns,
                 const std::function<void(int32_t first, int32_t last)>& band,
                 int64_t pixelsPerThread = kStagePixelsPerThread);

}  // namespace vrk::qz
