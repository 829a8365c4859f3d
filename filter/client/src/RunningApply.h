#pragma once

#include <mutex>

struct IEObject;

namespace vrk::filter {

// The object the running apply of this process filters, or null. Read
// without a lock: a call decides by it whether it comes from that apply's
// callbacks.
const IEObject* runningApply();

// The mutex that calls from the running apply's callbacks hold in place of
// the process-wide one, which the apply's thread holds while it waits for
// the engine (and the engine for its tile workers, whose error traces call
// in): those calls run at once, yet one at a time among themselves.
// Recursive, as the process-wide mutex is: a member calls others.
std::recursive_mutex& callbackMutex();

// Marks the apply running on handle for the length of one enhancement. The
// mark is set and put back under the callback mutex: an apply ends only
// after the calls from its callbacks have returned, and a call waiting for
// that mutex finds then that the apply is over.
class ApplyRunning {
  public:
    explicit ApplyRunning(const IEObject* handle);
    ~ApplyRunning();
    ApplyRunning(const ApplyRunning&) = delete;
    ApplyRunning& operator=(const ApplyRunning&) = delete;

  private:
    const IEObject* m_before;
};

}  // namespace vrk::filter
