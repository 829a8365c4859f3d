#pragma once

// Umbrella header of the filter client: the class kelda and the filter
// object behind it.
#include <kelda/kelda_export.h>
#include <kelda/tuv.h>

// Filters 8-bit gray images with an enhancement parameter file. All kelda
// objects of the process act on one shared filter, which the newest kelda
// makes (replacing and releasing the one before) and a kelda's destruction
// releases; while there is none, every member but isAvailable answers false,
// and each but the two questions (isMasked, isInitialized) says why in one
// line.
// Any thread may call any member; the calls run one at a time. The
// engine's callbacks (progress, parameter-format hook, error trace,
// latitude level functions: QzCallbacks.h) are process-wide, so a hook
// installed for kelda's applies is called by every operation of the engine
// that any thread runs, on whatever thread the engine calls it (the error
// trace of a failing tile comes on the tile worker's, and the error trace
// also from operations that are no run, a failed read among them). A member
// called from any of them never waits for an apply, nor for anything that
// waits for the engine: it waits only while another call does its short
// work outside the engine, and an apply waits for the engine without
// holding anything such a call takes. apply called there is refused
// (false) with a line that names that cause, since the engine runs one
// enhancement at a time; while an apply is running, init and destroy,
// which would release the object being filtered, and setMask and
// removeMask are refused there as well, each with a line that names that
// cause and nothing changed; constructing or destroying a kelda replaces or
// removes the shared filter for the calls that follow, while the filter the
// apply runs on is released only when that apply has returned. Such a
// callback must not wait for another thread that calls a member outside
// the engine's callbacks: that call may wait for the apply.
// A kelda may have static storage duration: its destructor, run after main
// has returned, releases the shared filter as at any other time.
class KELDA_EXPORT kelda {
  public:
    kelda();
    // The shared filter is not copied: a copy acts on it like the original.
    kelda(const kelda& other);
    kelda& operator=(const kelda& other);
    virtual ~kelda();

    // Makes the filter's enhancement object and reads an enhancement
    // parameter file into it (samples in examples/filter/, installed in
    // share/vrk/filter/). A file that cannot be read, or is of another kind,
    // is refused with one line naming it and why; the object made stays and
    // only copies images (apply with index 0) until destroy. Another init
    // releases the object the one before made: no destroy is needed between.
    bool init(const char* path);
    // Releases the enhancement object (and its mask); init may follow.
    bool destroy();
    // Filters an 8-bit gray image of width x height bytes, row after row,
    // into out (which may be in). With useIndex, index picks an entry of
    // the parameter file (0 the first; the entry count copies the image);
    // without it, index is a speed from 0 to 101, which picks the first
    // entry whose own speed is at least that (only FUSE sets carry one, so
    // a file of FUSE sets is needed; past the fastest, the image is copied).
    // With a mask set, only the pixels inside it are filtered. A failure
    // says why in one line.
    bool apply(const unsigned char* in, unsigned char* out, int width, int height, int index,
               bool useIndex);
    // The region to filter: width x height bytes, non-zero inside; the image
    // filtered must then have the same size. False when no mask could be set
    // (a null mask among them); a mask set before is gone then as well.
    bool setMask(const unsigned char* mask, int width, int height);
    bool removeMask();
    bool isMasked();
    // The last init read its parameter file.
    bool isInitialized();

    // Whether the enhancement engine can run on this machine.
    static bool isAvailable();
};
