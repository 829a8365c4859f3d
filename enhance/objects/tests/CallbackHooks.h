#pragma once

#include <qzrestore/QzCallbacks.h>

#include <cstdint>
#include <functional>

// Calls made from inside the engine's callbacks, for the tests of every
// library that calls the engine.
namespace vrk::qz::testing {

// The callback that calls in: the progress callback, the parameter-format
// hook, or the error trace (the progress callback then stops the run at its
// first report, so that the stop is traced).
enum class Hook { Progress, Format, Trace };

inline const char* hookName(Hook hook) {
    return hook == Hook::Progress ? "progress" : (hook == Hook::Format ? "format hook" : "trace");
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

  private:
    static ReentryHooks*& current() {
        static ReentryHooks* running = nullptr;
        return running;
    }
    void callIn(Hook from) {
        if (from == m_hook && !m_fired) {
            m_fired = true;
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
        current()->callIn(Hook::Trace);
    }

    Hook m_hook;
    std::function<void()> m_inner;
    QZ_ErrorTraceCallback m_traced;
    bool m_fired = false;
};

}  // namespace vrk::qz::testing
