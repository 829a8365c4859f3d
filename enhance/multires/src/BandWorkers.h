#pragma once

#include <cstdint>
#include <functional>

namespace vrk::qz {

// Inclusive range of rows that one worker of a band operation computes; empty
// when last < first.
struct RowRange {
    int32_t first;
    int32_t last;
};

// Runs work on the rows of the two adjoining ranges, on the caller and a
// helper of the process's worker pool (the convolution library's, so that
// the process keeps one set of helper threads), and returns when all are
// done. The rows are handed out in pieces that either claims, so that a
// helper which wakes late still takes its share; work computes each row the
// same way whatever range it is given. The result is 0, or the status of a
// piece that failed. When no helper is free, or the pool is closed, the
// caller computes every row, so no operation fails for want of a thread.
int32_t runOnTwoWorkers(const std::function<int32_t(RowRange)>& work, RowRange first,
                        RowRange second);

}  // namespace vrk::qz
