#include "FloatBatch.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "ConvState.h"
#include "FloatWorker.h"
#include "InputStaging.h"
#include "WaitableWord.h"
#include "WorkerPool.h"

namespace vrk::conv {

namespace {

// Multiply-adds below which the caller computes everything itself: about a
// fifth of a millisecond of work, several times the cost of waking a thread.
constexpr int64_t kCallerAloneWork = int64_t{1} << 22;
// Multiply-adds per thread taking part beyond the first helper: two fifths
// of a millisecond each. A helper's wake-up and its waits at the ends cost
// it about a tenth of a millisecond of processor time, so with less work per
// thread the call's processor time grows by more than a quarter, and the
// lead of the path's arithmetic over a plain filter is lost.
constexpr int64_t kWorkPerThread = int64_t{1} << 23;
// Pieces of filter rows, and stripes of the staging, per thread taking part:
// a thread that comes late or is slowed by the machine's other load leaves
// only small pieces for the others to wait on.
constexpr int32_t kPiecesPerThread = 4;
// Fewer rows than this in a band would cost more in the band's set-up (the
// kernel expanded again, a row buffer) than it spreads.
constexpr int32_t kMinBandRows = 8;

// One convolution's work, claimed piece by piece by whoever runs it: the
// staging stripes first, then each filter's rows in bands down the image, so
// that a thread waits only for the stripes its band reads, which the first
// bands find finished early. Filter by filter, not band by band across the
// filters: where the filters' values interleave in a shared area, threads
// at the same rows of different filters would write the same cache lines.
struct FloatBatch {
    FloatBatch(const StagingJob& s, ConvWorkDescriptor* d, int32_t w, int32_t n, int32_t b)
        : staging(s), descriptors(d), workers(w), stripes(n), bandsPerFilter(b) {}

    const StagingJob staging;
    ConvWorkDescriptor* const descriptors;
    const int32_t workers;
    const int32_t stripes;
    const int32_t bandsPerFilter;
    std::atomic<int32_t> next{0};
    WaitableWord staged;  // one bit per finished stripe
    static_assert((kPoolMaxHelpers + 1) * kPiecesPerThread <= 32, "a bit per stripe");
    // Set by any band of a filter that fails; read after the join.
    std::array<std::atomic<bool>, kMaxFilters> failed{};
};

void stageStripe(const StagingJob& s, int32_t stripe, int32_t stripes) {
    stageRows(s.image, s.staged, s.w, s.h, s.extent, s.format, stripeFirstRow(s, stripe, stripes),
              stripeFirstRow(s, stripe + 1, stripes));
}

void computeBand(FloatBatch& batch, int32_t piece) {
    const int32_t filter = piece / batch.bandsPerFilter;
    const int32_t band = piece % batch.bandsPerFilter;
    const ConvWorkDescriptor& d = batch.descriptors[filter];
    const int32_t first = static_cast<int32_t>(int64_t{d.rows} * band / batch.bandsPerFilter);
    const int32_t end = static_cast<int32_t>(int64_t{d.rows} * (band + 1) / batch.bandsPerFilter);
    if (first >= end) {
        return;
    }
    const int32_t pitch = batch.staging.w + batch.staging.extent - 1;
    const auto topRow = static_cast<int32_t>((d.stagedInput - batch.staging.staged) / pitch);
    const uint32_t needed = stripesRead(batch.staging, batch.stripes, topRow, first, end);
    for (uint32_t done = batch.staged.value; (done & needed) != needed;) {
        done = batch.staged.awaitChange(done);
    }
    if (float_filter(&d, first, end) != 0) {
        batch.failed[filter].store(true, std::memory_order_relaxed);
    }
}

void takePart(void* context) {
    FloatBatch& batch = *static_cast<FloatBatch*>(context);
    for (;;) {
        int32_t piece = batch.next.fetch_add(1, std::memory_order_relaxed);
        if (piece < batch.stripes) {
            stageStripe(batch.staging, piece, batch.stripes);
            batch.staged.value.fetch_or(uint32_t{1} << piece);
            batch.staged.wake();
            continue;
        }
        piece -= batch.stripes;
        if (piece >= batch.workers * batch.bandsPerFilter) {
            return;
        }
        computeBand(batch, piece);
    }
}

// Bands per filter for the threads taking part: none cut for the caller
// alone; else enough pieces in all to keep every thread busy to the end,
// none thinner than kMinBandRows.
int32_t bandsPerFilter(const ConvWorkDescriptor* descriptors, int32_t workers, int32_t threads) {
    if (threads < 2 || workers < 1) {
        return 1;
    }
    int32_t fewestRows = descriptors[0].rows;
    for (int32_t i = 1; i < workers; ++i) {
        fewestRows = std::min(fewestRows, descriptors[i].rows);
    }
    const int32_t wanted = (kPiecesPerThread * threads + workers - 1) / workers;
    return std::clamp(wanted, 1, std::max(fewestRows / kMinBandRows, 1));
}

}  // namespace

int32_t stripeFirstRow(const StagingJob& staging, int32_t stripe, int32_t stripes) {
    const int32_t stagedRows = staging.h + staging.extent - 1;
    return static_cast<int32_t>(int64_t{stagedRows} * stripe / stripes);
}

uint32_t stripesRead(const StagingJob& staging, int32_t stripes, int32_t topRow, int32_t first,
                     int32_t end) {
    const int32_t low = topRow + first;
    const int32_t high = topRow + end + staging.extent - 1;
    uint32_t read = 0;
    for (int32_t stripe = 0; stripe < stripes; ++stripe) {
        if (stripeFirstRow(staging, stripe, stripes) < high &&
            low < stripeFirstRow(staging, stripe + 1, stripes)) {
            read |= uint32_t{1} << stripe;
        }
    }
    return read;
}

int32_t floatHelpers(const ConvWorkDescriptor* descriptors, int32_t workers) {
    int64_t work = 0;
    for (int32_t i = 0; i < workers; ++i) {
        const ConvWorkDescriptor& d = descriptors[i];
        work += int64_t{d.rows} * d.rowLength * d.side * d.side;
    }
    if (work < kCallerAloneWork) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(work / kWorkPerThread - 1, 1, kPoolMaxHelpers));
}

void runFloatBatch(const StagingJob& staging, ConvWorkDescriptor* descriptors, int32_t workers,
                   int32_t helpers) {
    const int32_t threads = helpers + 1;
    FloatBatch batch(staging, descriptors, workers, threads < 2 ? 1 : kPiecesPerThread * threads,
                     bandsPerFilter(descriptors, workers, threads));
    runWithHelpers(takePart, &batch, helpers);
    for (int32_t i = 0; i < workers; ++i) {
        descriptors[i].status = batch.failed[i].load(std::memory_order_relaxed) ? -1 : 0;
    }
}

}  // namespace vrk::conv
