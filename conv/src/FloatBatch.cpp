#include "FloatBatch.h"

#include <atomic>

#include "FloatWorker.h"
#include "InputStaging.h"
#include "WaitableWord.h"
#include "WorkerPool.h"

namespace vrk::conv {

namespace {

// Multiply-adds below which the caller computes everything itself: about a
// fifth of a millisecond of work, several times the cost of waking a thread.
constexpr int64_t kCallerAloneWork = int64_t{1} << 22;

// One convolution's work, claimed piece by piece by whoever runs it: the
// staging stripes first, then the workers. Pieces are claimed in order, so
// a thread that waits for the staging waits only for stripes that running
// threads have already claimed.
struct FloatBatch {
    FloatBatch(const StagingJob& s, ConvWorkDescriptor* d, int32_t w, int32_t n)
        : staging(s), descriptors(d), workers(w), stripes(n) {}

    const StagingJob staging;
    ConvWorkDescriptor* const descriptors;
    const int32_t workers;
    const int32_t stripes;
    std::atomic<int32_t> next{0};
    WaitableWord staged;  // stripes finished
};

void stageStripe(const StagingJob& s, int32_t stripe, int32_t stripes) {
    const int32_t stagedRows = s.h + s.extent - 1;
    const int32_t first = static_cast<int32_t>(int64_t{stagedRows} * stripe / stripes);
    const int32_t end = static_cast<int32_t>(int64_t{stagedRows} * (stripe + 1) / stripes);
    stageRows(s.image, s.staged, s.w, s.h, s.extent, s.format, first, end);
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
        if (piece >= batch.workers) {
            return;
        }
        const uint32_t stripes = static_cast<uint32_t>(batch.stripes);
        for (uint32_t done = batch.staged.value; done < stripes;) {
            done = batch.staged.awaitChange(done);
        }
        float_filter(&batch.descriptors[piece]);
    }
}

}  // namespace

int32_t floatHelpers(const ConvWorkDescriptor* descriptors, int32_t workers) {
    int64_t work = 0;
    for (int32_t i = 0; i < workers; ++i) {
        const ConvWorkDescriptor& d = descriptors[i];
        work += int64_t{d.rows} * d.rowLength * d.side * d.side;
    }
    if (workers < 2 || work < kCallerAloneWork) {
        return 0;
    }
    return workers - 1;
}

void runFloatBatch(const StagingJob& staging, ConvWorkDescriptor* descriptors, int32_t workers,
                   int32_t helpers) {
    FloatBatch batch(staging, descriptors, workers, helpers + 1);
    runWithHelpers(takePart, &batch, helpers);
}

}  // namespace vrk::conv
