#pragma once

#include <cstdint>
#include <functional>

namespace vrk::multires {

// Inclusive range of rows that one worker of a band operation computes; empty
// when last < first.
struct RowRange {
    int32_t first;
    int32_t last;
};

// Runs work on the two row ranges, the first on the caller and the second on
// a helper of the band pool, and returns when both are done. The result is
// the status of the last range whose status is non-zero (0 when both
// succeed). A range the pool cannot take is computed by the caller, so no
// operation fails for want of a thread.
int32_t runOnTwoWorkers(const std::function<int32_t(RowRange)>& work, RowRange first,
                        RowRange second);

}  // namespace vrk::multires
