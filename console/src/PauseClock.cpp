/*
 * Hands out the installed PauseClock or, when none is installed, one that reads steady_clock and
 * really sleeps. The pointer is atomic, so installing a clock and looking one up may happen on
 * different threads.
 */
#include "PauseClock.h"

#include <atomic>
#include <thread>

namespace vrk::console {

namespace {

class RealPauseClock final : public PauseClock {
  public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    void pause(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

RealPauseClock g_realClock;
std::atomic<PauseClock*> g_installed{nullptr};

}  // namespace

PauseClock& pauseClock() {
    PauseClock* installed = g_installed.load();
    return installed != nullptr ? *installed : g_realClock;
}

PauseClock* setPauseClock(PauseClock* clock) {
    return g_installed.exchange(clock);
}

}  // namespace vrk::console
