#pragma once

#include <chrono>

namespace vrk::console {

// The deliberate pauses of the link (the start sequence's status polling,
// the light sequence) and the clock that measures them. Tests install a
// clock that skips the pauses so that a 17-second start costs no wall time;
// reply time-outs and key repeat always run on the real clock.
class PauseClock {
  public:
    virtual ~PauseClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// The clock in use.
PauseClock& pauseClock();

// Installs a clock (null restores the real one) and returns the one
// installed before, or null when that was the real one. Not to be called
// while a link is connecting.
PauseClock* setPauseClock(PauseClock* clock);

}  // namespace vrk::console
