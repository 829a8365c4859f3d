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

// Runs work on the two row ranges on two threads and joins both. The result
// is the status of the last worker whose status is non-zero (0 when both
// succeed); 15 when a thread cannot be started, after the one already
// started has been joined.
int32_t runOnTwoWorkers(const std::function<int32_t(RowRange)>& work, RowRange first,
                        RowRange second);

}  // namespace vrk::multires
