/*
 * Splits a row range into bands that the caller and up to seven pool helpers claim from one shared
 * atomic counter, each band calling the functor on its own rows. More pixels per thread give more
 * helpers, more helpers give more bands, and the band count is capped so a band keeps about four
 * rows or more.
 */
#include "RowBands.h"

#include <qzqavconv/ConvPool.h>

#include <algorithm>
#include <atomic>

namespace vrk::qz {

namespace {

constexpr int32_t kMostHelpers = 7;
// Bands per thread taking part, so that a thread slowed by other load
// leaves only small bands for the others to wait on.
constexpr int32_t kBandsPerThread = 4;
constexpr int32_t kMinBandRows = 4;

struct Bands {
    int32_t firstRow;
    int32_t rows;
    int32_t count;
    const std::function<void(int32_t, int32_t)>* band;
    // Each fetch_add hands out one index to exactly one thread, so relaxed order is enough; the
    // Bands object lives on the caller's stack and must outlive every takeBands call.
    std::atomic<int32_t> next{0};
};

void takeBands(void* context) {
    Bands& b = *static_cast<Bands*>(context);
    for (int32_t i; (i = b.next.fetch_add(1, std::memory_order_relaxed)) < b.count;) {
        // The product is taken in 64 bits; e.g. 100 rows in 24 bands puts band 0 at rows 0..3 and
        // band 1 at rows 4..7.
        const int32_t first = b.firstRow + static_cast<int32_t>(int64_t{b.rows} * i / b.count);
        const int32_t end = b.firstRow + static_cast<int32_t>(int64_t{b.rows} * (i + 1) / b.count);
        if (first < end) {
            (*b.band)(first, end - 1);
        }
    }
}

}  // namespace

void runRowBands(int32_t firstRow, int32_t lastRow, int32_t columns,
                 const std::function<void(int32_t first, int32_t last)>& band,
                 int64_t pixelsPerThread) {
    const int32_t rows = lastRow - firstRow + 1;
    if (rows <= 0) {
        return;
    }
    const int64_t pixels = int64_t{rows} * std::max(columns, 1);
    // E.g. 100 rows of 1000 columns at 16384 pixels a thread gives 100000 / 16384 = 6 threads,
    // minus the caller, so 5 helpers.
    const int32_t helpers = static_cast<int32_t>(
        std::clamp<int64_t>(pixels / std::max<int64_t>(pixelsPerThread, 1) - 1, 0, kMostHelpers));
    if (helpers == 0) {
        band(firstRow, lastRow);
        return;
    }
    // Four bands a thread, at most rows / 4: 6 threads on 100 rows give 24 bands.
    Bands bands{firstRow, rows,
                std::clamp(kBandsPerThread * (helpers + 1), 1, std::max(rows / kMinBandRows, 1)),
                &band};
    vrk::conv::runWithHelpers(takeBands, &bands, helpers);
}

}  // namespace vrk::qz
