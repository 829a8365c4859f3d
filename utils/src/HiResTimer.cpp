/*
 * Measures elapsed time in milliseconds from the monotonic clock, which counts nanoseconds: start
 * records the count, and end returns the time since the last start as a double.
 */
#include <time.h>
#include <vrk_utils/HiResTimer.h>

namespace {

constexpr int64_t kCountsPerSecond = 1'000'000'000;

int64_t counterNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kCountsPerSecond + now.tv_nsec;
}

}  // namespace

HiResTimer::HiResTimer() : m_frequency(kCountsPerSecond) {}

void HiResTimer::start() {
    m_startCount = counterNow();
}

double HiResTimer::end() const {
    return static_cast<double>(counterNow() - m_startCount) / static_cast<double>(m_frequency) *
           1000.0;
}
