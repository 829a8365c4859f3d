#pragma once

#include <gtest/gtest.h>
#include <qzrestore/QzCallbacks.h>
#include <vrk_test/PrivateDirectory.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Calls made from inside the engine's callbacks, for the tests of every
// library that calls the engine.
namespace vrk::qz::testing {

// The callback that calls in: the progress callback, the parameter-format
// hook, or the error trace (the progress callback then stops the run at its
// first report, so that the stop is traced). WorkerTrace is the error trace
// of a run that is not stopped: with a set that fails inside a tile, its
// first report comes from that tile's worker thread.
enum class Hook { Progress, Format, Trace, WorkerTrace };

inline const char* hookName(Hook hook) {
    switch (hook) {
        case Hook::Progress:
            return "progress";
        case Hook::Format:
            return "format hook";
        case Hook::Trace:
            return "trace";
        case Hook::WorkerTrace:
            return "trace on a tile worker";
    }
    return "";
}

// Installs the three callbacks for the life of the scope (and removes them
// after); the chosen one makes the calls of inner once, at its first call.
// traced, when given, sees every trace as well.
class ReentryHooks {
  public:
    ReentryHooks(Hook hook, std::function<void()> inner, QZ_ErrorTraceCallback traced = nullptr)
        : m_hook(hook), m_inner(std::move(inner)), m_traced(traced) {
        current() = this;
        QZ_SetupErrorTraceCallback(trace);
        QZ_SetupProgressCallback(progress);
        QZ_SetupPFTCallback(hook == Hook::Format ? format : nullptr);
    }
    ReentryHooks(const ReentryHooks&) = delete;
    ReentryHooks& operator=(const ReentryHooks&) = delete;
    ~ReentryHooks() {
        QZ_SetupErrorTraceCallback(nullptr);
        QZ_SetupProgressCallback(nullptr);
        QZ_SetupPFTCallback(nullptr);
        current() = nullptr;
    }

    bool fired() const { return m_fired; }
    // The calls of inner were made on another thread than the one that
    // installed the hooks (a tile worker's).
    bool firedOnAnotherThread() const { return m_fired && m_firedOn != m_installer; }

  private:
    static ReentryHooks*& current() {
        static ReentryHooks* running = nullptr;
        return running;
    }
    void callIn(Hook from) {
        // Tile workers may report at once: one of them makes the calls.
        if (from == m_hook && !m_fired.exchange(true)) {
            m_firedOn = std::this_thread::get_id();
            m_inner();
        }
    }
    static int32_t progress(int32_t, int32_t) {
        if (current()->m_hook == Hook::Trace) {
            return 1;
        }
        current()->callIn(Hook::Progress);
        return 0;
    }
    static int32_t format(int32_t) {
        current()->callIn(Hook::Format);
        return 0;
    }
    static void trace(const char* routine, const char* message) {
        if (current()->m_traced != nullptr) {
            current()->m_traced(routine, message);
        }
        current()->callIn(current()->m_hook == Hook::WorkerTrace ? Hook::WorkerTrace : Hook::Trace);
    }

    Hook m_hook;
    std::function<void()> m_inner;
    QZ_ErrorTraceCallback m_traced;
    std::atomic<bool> m_fired{false};
    std::thread::id m_installer = std::this_thread::get_id();
    std::thread::id m_firedOn;
};

// A folder that only this test process writes in: test cases run as
// processes side by side, and the suite beside another run of itself.
inline const vrk::test::PrivateDirectory& scratchFolder() {
    static const vrk::test::PrivateDirectory folder("callback-hooks");
    return folder;
}

// Writes, under name in the process's scratch folder, the one band set of the
// sample file at sample (the identity fast enhancement) with an unknown
// enhancement algorithm, and returns its path: the set reads, and each tile
// worker refuses it with a trace of its own.
inline std::string failingInATile(const char* sample, const char* name) {
    std::ifstream in(sample);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The band's last name is its enhancement algorithm.
    const auto last = std::find(lines.rbegin(), lines.rend(), "nop");
    EXPECT_NE(last, lines.rend()) << sample;
    if (last != lines.rend()) {
        *last = "unknown";
    }
    const std::string path = (scratchFolder() / name).string();
    std::ofstream out(path);
    for (const std::string& line : lines) {
        out << line << "\n";
    }
    return path;
}

}  // namespace vrk::qz::testing
