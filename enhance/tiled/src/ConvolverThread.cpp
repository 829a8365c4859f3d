/*
 * Runs the background fetch thread: start and stop bracket its life, request posts one line block,
 * run fetches it from the library, and wait collects its status.
 */
#include "ConvolverThread.h"

#include <pthread.h>
#include <qzqavconv/ConvSession.h>

#include <system_error>

#include "EngineState.h"

namespace vrk::qz {

bool ConvolverThread::start() {
    if (running()) {
        return true;
    }
    // Fresh semaphores keep a signal left from an earlier run from waking the new thread or a
    // waiter.
    m_requestSignal.reset();
    m_doneSignal.reset();
    m_stop = false;
    m_idle = true;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    // Named, so that the process's thread list shows it.
    pthread_setname_np(m_thread.native_handle(), kConvolverThreadName);
    return true;
}

void ConvolverThread::stop() {
    if (!running()) {
        return;
    }
    m_stop = true;
    // The wake-up lands even while a request is in work; the thread then sees the stop flag on its
    // next turn.
    m_requestSignal.release();
    m_doneSignal.acquire();
    m_thread.join();
    m_idle = true;
}

int32_t ConvolverThread::request(void* area, int32_t lines) {
    if (!running() || !m_idle.load()) {
        return -1;
    }
    m_area = area;
    m_lines = lines;
    m_idle = false;
    // Cleared before the signal, since run writes only a non-zero status.
    m_result = 0;
    m_requestSignal.release();
    return 0;
}

int32_t ConvolverThread::wait() {
    if (!running()) {
        return -1;
    }
    m_doneSignal.acquire();
    m_idle = true;
    return m_result;
}

void ConvolverThread::run() {
    for (;;) {
        m_requestSignal.acquire();
        if (m_stop.load()) {
            break;
        }
        int32_t status = Conv_spawn_convolution_request(m_area, m_lines);
        if (status == 0) {
            status = Conv_get_convolved_lines();
        }
        if (status != 0) {
            m_result = status;
        }
        m_doneSignal.release();
    }
    // The last signal releases stop's wait; when a done signal is already pending it is refused
    // and that one serves.
    m_doneSignal.release();
}

ConvolverThread& convolverThread() {
    return engineState().convolver;
}

}  // namespace vrk::qz

int32_t QZ_ConvRequest(void* area, int32_t lines) {
    return vrk::qz::convolverThread().request(area, lines);
}

int32_t QZ_ConvWait() {
    return vrk::qz::convolverThread().wait();
}

int32_t QZ_ConvBusy() {
    return vrk::qz::convolverThread().busy() ? 1 : 0;
}
