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
// Multiply-adds that make waking a thread beyond one per filter worth it:
// two fifths of a millisecond each. Below that a woken thread, on a busy
// machine, costs more in its wake-up and the waits at the ends than it
// brings.
constexpr int64_t kWorkPerThread = int64_t{1} << 23;
// Pieces of filter rows per thread taking part: a thread that comes late or
// is slowed by the machine's other load leaves only small pieces for the
// others to wait on.
constexpr int32_t kPiecesPerThread = 4;
// Fewer rows than this in a band would cost more in the band's set-up (the
// kernel expanded again, a row buffer) than it spreads.
constexpr int32_t kMinBandRows = 8;

// One convolution's work, claimed piece by piece by whoever runs it: the
// staging stripes first, then bands of each filter's rows. Pieces are
// claimed in order, so a thread that waits for the staging waits only for
// stripes that running threads have already claimed.
struct FloatBatch {
    FloatBatch(const StagingJob& s, ConvWorkDescriptor* d, int32_t w, int32_t n, int32_t b)
        : staging(s), descriptors(d), workers(w), stripes(n), bandsPerFilter(b) {}

    const StagingJob staging;
    ConvWorkDescriptor* const descriptors;
    const int32_t workers;
    const int32_t stripes;
    const int32_t bandsPerFilter;
    std::atomic<int32_t> next{0};
    WaitableWord staged;  // stripes finished
    // Set by any band of a filter that fails; read after the join.
    std::array<std::atomic<bool>, kMaxFilters> failed{};
};

void stageStripe(const StagingJob& s, int32_t stripe, int32_t stripes) {
    const int32_t stagedRows = s.h + s.extent - 1;
    const int32_t first = static_cast<int32_t>(int64_t{stagedRows} * stripe / stripes);
    const int32_t end = static_cast<int32_t>(int64_t{stagedRows} * (stripe + 1) / stripes);
    stageRows(s.image, s.staged, s.w, s.h, s.extent, s.format, first, end);
}

void computeBand(FloatBatch& batch, int32_t piece) {
    const int32_t filter = piece / batch.bandsPerFilter;
    const int32_t band = piece % batch.bandsPerFilter;
    const ConvWorkDescriptor& d = batch.descriptors[filter];
    const int32_t first = static_cast<int32_t>(int64_t{d.rows} * band / batch.bandsPerFilter);
    const int32_t end = static_cast<int32_t>(int64_t{d.rows} * (band + 1) / batch.bandsPerFilter);
    if (first < end && float_filter(&d, first, end) != 0) {
        batch.failed[filter].store(true, std::memory_order_relaxed);
    }
}

void takePart(void* context) {
    FloatBatch& batch = *static_cast<FloatBatch*>(context);
    for (;;) {
        int32_t piece = batch.next.fetch_add(1, std::memory_order_relaxed);
        if (piece < batch.stripes) {
            stageStripe(batch.staging, piece, batch.stripes);
            if (batch.staged.value.fetch_add(1) + 1 == static_cast<uint32_t>(batch.stripes)) {
                batch.staged.wake();
            }
            continue;
        }
        piece -= batch.stripes;
        if (piece >= batch.workers * batch.bandsPerFilter) {
            return;
        }
        const uint32_t stripes = static_cast<uint32_t>(batch.stripes);
        for (uint32_t done = batch.staged.value; done < stripes;) {
            done = batch.staged.awaitChange(done);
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

int32_t floatHelpers(const ConvWorkDescriptor* descriptors, int32_t workers) {
    int64_t work = 0;
    for (int32_t i = 0; i < workers; ++i) {
        const ConvWorkDescriptor& d = descriptors[i];
        work += int64_t{d.rows} * d.rowLength * d.side * d.side;
    }
    if (work < kCallerAloneWork) {
        return 0;
    }
    const int64_t byWork = work / kWorkPerThread - 1;
    return static_cast<int32_t>(
        std::min<int64_t>(kPoolMaxHelpers, std::max<int64_t>(workers - 1, byWork)));
}

void runFloatBatch(const StagingJob& staging, ConvWorkDescriptor* descriptors, int32_t workers,
                   int32_t helpers) {
    FloatBatch batch(staging, descriptors, workers, helpers + 1,
                     bandsPerFilter(descriptors, workers, helpers + 1));
    runWithHelpers(takePart, &batch, helpers);
    for (int32_t i = 0; i < workers; ++i) {
        descriptors[i].status = batch.failed[i].load(std::memory_order_relaxed) ? -1 : 0;
    }
}

}  // namespace vrk::conv
