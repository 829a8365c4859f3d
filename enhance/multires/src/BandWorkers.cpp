#include "BandWorkers.h"

#include <qzqavconv/ConvPool.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <atomic>

namespace vrk::qz {

namespace {

// Rows are handed out in this many pieces: enough that a helper which wakes
// late (on a busy machine) still finds work, few enough that each piece
// carries its per-call set-up many times over.
constexpr int32_t kPieces = 16;

// The band operations run on two workers, the caller and one helper: their
// pieces are sized for two, and other callers (the engine's tiles, other band
// operations) share the pool's remaining threads.
constexpr int32_t kHelpers = 1;

// The rows of one operation, claimed piece by piece by the caller and a
// helper; every row is computed the same way whoever claims it.
struct Pieces {
    const std::function<int32_t(RowRange)>* work;
    int32_t first;
    int32_t rows;
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> failure{qz::kSuccess};
};

void claimPieces(void* context) {
    Pieces& pieces = *static_cast<Pieces*>(context);
    for (int32_t piece = pieces.next++; piece < kPieces; piece = pieces.next++) {
        const int32_t begin =
            pieces.first +
            static_cast<int32_t>(static_cast<int64_t>(pieces.rows) * piece / kPieces);
        const int32_t end = pieces.first + static_cast<int32_t>(static_cast<int64_t>(pieces.rows) *
                                                                (piece + 1) / kPieces);
        if (end <= begin) {
            continue;
        }
        const int32_t status = (*pieces.work)({begin, end - 1});
        if (status != qz::kSuccess) {
            pieces.failure = status;
        }
    }
}

}  // namespace

int32_t runOnTwoWorkers(const std::function<int32_t(RowRange)>& work, RowRange first,
                        RowRange second) {
    // The two ranges adjoin: together they are the operation's rows.
    const int32_t begin = std::min(first.first, second.first);
    const int32_t end = std::max(first.last, second.last) + 1;
    if (end <= begin) {
        return qz::kSuccess;
    }
    Pieces pieces;
    pieces.work = &work;
    pieces.first = begin;
    pieces.rows = end - begin;
    vrk::conv::runWithHelpers(claimPieces, &pieces, kHelpers);
    return pieces.failure.load();
}

}  // namespace vrk::qz
