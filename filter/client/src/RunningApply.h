#pragma once

struct IEObject;

namespace vrk::filter {

// The object the apply of this process that has started and not yet
// returned filters, or null. Set and read under the process-wide lock, which
// the apply lets go of while the engine runs it: a call from a callback then
// finds by it that the object is in use.
const IEObject* runningApply();

// Marks the apply running on handle for the length of one enhancement. One
// apply runs at a time: the host calls' mutex keeps the others out, and
// an apply from a callback is refused before it marks anything.
class ApplyRunning {
  public:
    explicit ApplyRunning(const IEObject* handle);
    ~ApplyRunning();
    ApplyRunning(const ApplyRunning&) = delete;
    ApplyRunning& operator=(const ApplyRunning&) = delete;
};

}  // namespace vrk::filter
