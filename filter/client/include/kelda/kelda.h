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
// Any thread may call any member; the calls run one at a time. A member
// called from one of the engine's callbacks during an apply (progress,
// parameter-format hook, error trace: QzCallbacks.h), on whatever thread the
// engine calls it (the error trace of a failing tile comes on the tile
// worker's), runs at once, one at a time with the other calls from that
// apply's callbacks: apply is then refused (false), and so are init and
// destroy, which would release the object being filtered, and setMask and
// removeMask, each with a line that names that cause and nothing changed;
// constructing or destroying a kelda replaces or removes the shared filter
// for the calls that follow, while the filter the apply runs on is released
// only when that apply has returned. Such a callback must not wait for
// another thread that calls a member: that call waits for the apply.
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
