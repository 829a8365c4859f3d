/*
 * Keeps per-stage atomic totals of lock-held nanoseconds and session counts, added at each lock
 * release and read or zeroed as a whole.
 */
#include "ConvolutionTimes.h"

#include <atomic>

namespace vrk::qz {

namespace {

struct Counters {
    std::atomic<int64_t> heldNs[kConvolutionStages]{};
    std::atomic<int64_t> sessions[kConvolutionStages]{};
};

Counters& counters() {
    static Counters c;
    return c;
}

}  // namespace

ConvolutionStage convolutionStageOfId(int32_t firstId) {
    // By first id: 64 and up WDiscs, 20..63 Enhancement, 16..19 Averaging, anything below 16
    // Orientation.
    if (firstId >= 64) {
        return ConvolutionStage::WDiscs;
    }
    if (firstId >= 20) {
        return ConvolutionStage::Enhancement;
    }
    if (firstId >= 16) {
        return ConvolutionStage::Averaging;
    }
    return ConvolutionStage::Orientation;
}

std::chrono::nanoseconds ConvolutionTimes::total() const {
    std::chrono::nanoseconds sum{0};
    for (const std::chrono::nanoseconds h : held) {
        sum += h;
    }
    return sum;
}

ConvolutionTimes convolutionTimes() {
    ConvolutionTimes times;
    for (int32_t k = 0; k < kConvolutionStages; ++k) {
        // Each counter is loaded on its own, so a snapshot taken while a session ends can hold its
        // time without its count.
        times.held[k] = std::chrono::nanoseconds(counters().heldNs[k].load());
        times.sessions[k] = counters().sessions[k].load();
    }
    return times;
}

void resetConvolutionTimes() {
    for (int32_t k = 0; k < kConvolutionStages; ++k) {
        counters().heldNs[k] = 0;
        counters().sessions[k] = 0;
    }
}

void addConvolutionTime(ConvolutionStage stage, std::chrono::nanoseconds held) {
    const auto k = static_cast<int32_t>(stage);
    // Relaxed order suffices: the counters are totals and order no other memory.
    counters().heldNs[k].fetch_add(held.count(), std::memory_order_relaxed);
    counters().sessions[k].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vrk::qz
