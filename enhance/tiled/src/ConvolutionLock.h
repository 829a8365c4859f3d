#pragma once

#include <pthread.h>

namespace vrk::qz {

// The process-wide convolution lock. The convolution library keeps one
// unguarded session; a tile worker holds this lock from the start of its
// session to its close, so sessions of different workers run one after the
// other. A mutex owned by the thread that took it, which releases it. It
// exists while the engine is up (created at start-up, closed at shutdown).
class ConvolutionLock {
  public:
    ConvolutionLock() = default;
    ConvolutionLock(const ConvolutionLock&) = delete;
    ConvolutionLock& operator=(const ConvolutionLock&) = delete;
    ~ConvolutionLock() { close(); }

    // False when the system refuses the mutex.
    bool create();
    void close();
    bool created() const { return m_created; }

    // Waits without limit. False, with nothing taken, when the lock does
    // not exist (the engine is not up).
    bool lock();
    void unlock();

    // Makes the next create() fail as a refusing system would: lets the
    // start-up's failure path be exercised.
    static void refuseNextCreate();

  private:
    pthread_mutex_t m_mutex{};
    bool m_created = false;
};

// The engine's one convolution lock.
ConvolutionLock& convolutionLock();

}  // namespace vrk::qz
