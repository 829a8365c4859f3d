#pragma once

#include <qzie/qzie_export.h>

struct IEObject;

namespace vrk::qzie {

// What the caller of an enhancement lets go of while the engine runs it and
// takes again when the engine has returned: the filter client's lock, which
// the calls from the engine's callbacks take. The engine's run may first
// wait for another thread's run, whose callbacks may want that lock; the
// layer's own work before and after the engine (the gray planes, the failure
// text) stays under it.
class EngineWait {
  public:
    virtual void leave() = 0;
    virtual void enter() = 0;

  protected:
    ~EngineWait() = default;
};

// QZIE_IEObjectEnhance, with wait left for the length of the engine's
// enhancement and for nothing else.
QZIE_EXPORT short enhance(IEObject* handle, const unsigned char* in, unsigned char* out, int flags,
                          int hgh, int wid, int min, int max, int index, int mode,
                          EngineWait& wait);

}  // namespace vrk::qzie
