#include "IntegerBatch.h"

#include <algorithm>
#include <atomic>

#include "WorkerPool.h"

namespace vrk::conv {

namespace {

// Multiply-adds below which the caller computes every filter itself: the
// integer loops run about twice as fast as the float ones, so this is about
// a tenth of a millisecond of work, still several wake-ups' worth.
constexpr int64_t kCallerAloneWork = int64_t{1} << 22;

struct IntegerBatch {
    const int32_t* filters;
    int32_t count;
    const std::function<void(int32_t)>* filter;
    std::atomic<int32_t> next{0};
};

void takeFilters(void* context) {
    IntegerBatch& batch = *static_cast<IntegerBatch*>(context);
    for (int32_t i; (i = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.count;) {
        (*batch.filter)(batch.filters[i]);
    }
}

}  // namespace

void runIntegerBatch(const ConvWorkDescriptor* descriptors, const int32_t* filters, int32_t count,
                     const std::function<void(int32_t filter)>& filter) {
    int64_t work = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ConvWorkDescriptor& d = descriptors[filters[i]];
        work += int64_t{d.rows} * d.rowLength * d.side * d.side;
    }
    const int32_t helpers = work < kCallerAloneWork ? 0 : std::min(count - 1, kPoolMaxHelpers);
    IntegerBatch batch{filters, count, &filter};
    runWithHelpers(takeFilters, &batch, helpers);
}

}  // namespace vrk::conv
