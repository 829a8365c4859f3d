#pragma once

#include <qzrestore/QzStatus.h>

#include <cstdint>

namespace vrk::qz {

// The engine's process-wide state (its hooks as a run installs its progress
// mappers over them, the mappers' phases, the level tables of a latitude
// correction, the convolution library's session and switches, the tile
// buffers kept between images) belongs to one run at a time. Every entry
// that enhances, restores or changes that state claims the run for its whole
// length. A claim on the thread that holds the run is part of that run (a
// restoration calling the restorations it is made of); a claim on another
// thread waits until the run ends. A claim made from inside a callback the
// engine is calling (progress, parameter-format hook, error trace, on any
// thread) is refused: the run the callback reports on owns the state, and a
// second run there could never end before the first.
class EnhancementRun {
  public:
    // Claims the run; a refusal is traced under routine.
    explicit EnhancementRun(const char* routine);
    EnhancementRun(const EnhancementRun&) = delete;
    EnhancementRun& operator=(const EnhancementRun&) = delete;
    ~EnhancementRun();

    // 0 when the run is held, 36 when the claim was refused.
    int32_t status() const { return m_held ? kSuccess : kUnusableAlgorithmCombination; }

  private:
    bool m_held = false;
};

// Marks the calling thread as inside a callback of the engine for the life
// of the scope; every call of a client's hook goes through one.
class CallbackScope {
  public:
    CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    ~CallbackScope();
};

// Whether the calling thread is inside a callback of the engine.
bool insideCallback();

}  // namespace vrk::qz
