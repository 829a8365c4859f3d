#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "BinarySemaphore.h"

namespace vrk::qz {

// The convolver thread fetches convolved lines from the convolution library
// in the background, so that a tile worker computes on one block while the
// next is fetched. Protocol: the worker that holds the convolution lock posts
// a request (result area, line count) with request(); the thread wakes on
// the request semaphore, asks the library for the lines
// (Conv_spawn_convolution_request, then Conv_get_convolved_lines), keeps the
// status and signals the done semaphore; the worker collects with wait(),
// which blocks on the done semaphore. At most one request is outstanding: a
// second is refused, never queued. The request record is written before the
// request semaphore is signalled and read only after the done semaphore was
// taken, so the semaphores order every access to it.
class ConvolverThread {
  public:
    static constexpr const char* kConvolverThreadName = "qzconvolver";

    ConvolverThread() = default;
    ConvolverThread(const ConvolverThread&) = delete;
    ConvolverThread& operator=(const ConvolverThread&) = delete;
    ~ConvolverThread() { stop(); }

    // Starts the thread with fresh semaphores. False when the system refuses
    // a thread. A running thread is kept: there is never a second one.
    bool start();
    // Sets the stop flag, wakes the thread, waits for its last signal and
    // joins it. Nothing happens when it is not running.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // -1 when a request is outstanding (or no thread runs); otherwise posts
    // the request and returns 0.
    int32_t request(void* area, int32_t lines);
    // Waits for the outstanding request and returns its status (0, or the
    // library's non-zero answer). -1 when no thread runs.
    int32_t wait();
    bool busy() const { return !m_idle.load(); }

  private:
    void run();

    BinarySemaphore m_requestSignal;
    BinarySemaphore m_doneSignal;
    void* m_area = nullptr;
    int32_t m_lines = 0;
    int32_t m_result = 0;
    std::atomic<bool> m_idle{true};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The engine's one convolver thread; it runs while the engine is up.
ConvolverThread& convolverThread();

}  // namespace vrk::qz

// The engine's operations on its convolver thread.
// 0 when the request was posted, -1 when one is outstanding.
int32_t QZ_ConvRequest(void* area, int32_t lines);
// Waits without limit for the outstanding request; its status.
int32_t QZ_ConvWait();
// 1 while a request is outstanding, else 0.
int32_t QZ_ConvBusy();
