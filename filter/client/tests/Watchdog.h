#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace kelda_test {

// Ends the test process when a threaded test has not finished in a very
// generous time: threads that wait on each other for ever would otherwise
// hold the suite until CTest's own time-out, and say nothing of what they ran.
// The line names the test's program (its seed), so that the hang can be
// replayed; it goes to the standard error the test had when the watchdog
// was made, which the test may capture meanwhile.
class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : m_what(std::move(what)), m_stderr(dup(2)), m_thread([this, limit] { watch(limit); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_finished.notify_all();
        m_thread.join();
        close(m_stderr);
    }

  private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_finished.wait_for(hold, limit, [this] { return m_done; })) {
            const std::string line = "\nno end after " + std::to_string(limit.count()) +
                                     " s, the threads wait for each other: " + m_what + "\n";
            if (write(m_stderr, line.data(), line.size()) < 0) {
                std::_Exit(4);
            }
            std::_Exit(3);
        }
    }

    std::string m_what;
    int m_stderr;
    std::mutex m_lock;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace kelda_test
