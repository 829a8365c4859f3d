#pragma once

#include <vrk_utils/vrk_utils_export.h>

#include <cstdint>

// Measures elapsed milliseconds on the monotonic high-resolution counter.
class VRK_UTILS_EXPORT HiResTimer {
  public:
    HiResTimer();

    void start();
    // Milliseconds since the last start(); the start stays, so repeated calls
    // measure from the same point.
    double end() const;

  private:
    int64_t m_startCount = 0;
    int64_t m_frequency;
};
