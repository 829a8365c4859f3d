#pragma once

#include <vrk_utils/SleepClock.h>

namespace modestest {

// The simulated board's long waits cost no time.
class NoSleep {
  public:
    NoSleep() : m_previous(vrk::setSleepFunction(&noSleep)) {}
    ~NoSleep() { vrk::setSleepFunction(m_previous); }
    NoSleep(const NoSleep&) = delete;
    NoSleep& operator=(const NoSleep&) = delete;

  private:
    static void noSleep(int) {}
    vrk::SleepFunction m_previous;
};

}  // namespace modestest
