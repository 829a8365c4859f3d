#pragma once

#include <kelda/kelda_export.h>

struct IEObject;
class kelda;

// One enhancement object of the entry layer with its parameter file and
// region mask. Every call into the entry layer, of every tuv in the process,
// runs under one process-wide lock, because the entry layer and the engine
// behind it keep process-wide state; nobody holds that lock while waiting
// for the engine: a filter lets go of it while the engine runs its
// enhancement (which may first wait for another thread's operation of the
// engine), and takes it again for the entry layer's work after. A call from
// one of the engine's callbacks (of any operation, on whatever thread the
// engine calls it) takes the lock like any call and waits only for that
// short work, never for a filter; calls made outside the callbacks run one
// at a time, a whole filter among them. Copies share one enhancement
// object, which only destroy or another init releases. Any thread may call
// any member of one tuv, its flags read under the same lock. Called from
// one of the engine's callbacks, filter is refused (false) with a line that
// names that cause; while a filter runs on the tuv's object, init, destroy
// and the mask members are refused there too, each with such a line, and
// change nothing; the tuv itself must not be deleted there. A tuv may have
// static storage duration.
class KELDA_EXPORT tuv {
  public:
    tuv();
    tuv(const tuv& other) = default;
    tuv& operator=(const tuv& other) = default;
    virtual ~tuv();

    bool isValid() const;
    // The last init read its parameter file.
    bool isInitialized() const;
    bool hasMask() const;

    // Whether an enhancement object can be made (starts the engine).
    static bool isAvailable();

    // Makes an enhancement object and reads the parameter file into it. The
    // object an earlier init made is released, also for the copies that
    // share it: from then on they refuse (false, with a line) what would
    // use it, filter, the mask members and destroy; their flags are not
    // told, and an init of theirs makes them an object of their own.
    bool init(const char* path);
    bool destroy();
    // Enhances an 8-bit gray image of width x height bytes into out (which
    // may be in). With useIndex, index is an entry of the parameter file
    // (the entry count copies the image); without it a speed 0..101.
    bool filter(const unsigned char* in, unsigned char* out, int width, int height, int index,
                bool useIndex);
    // Sets the region mask (width x height bytes, non-zero inside),
    // replacing one set before.
    bool applyMask(const unsigned char* mask, int width, int height);
    bool removeMask();

  private:
    friend class kelda;

    // The process-wide lock, made on first use.
    static void* lockHandle();

    IEObject* m_handle = nullptr;
    bool m_hasMask = false;
    bool m_initialized = false;

    static void* m_lock;
};
