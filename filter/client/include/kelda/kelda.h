#pragma once

// Umbrella header of the filter client: the class kelda and the filter
// object behind it.
#include <kelda/kelda_export.h>
#include <kelda/tuv.h>

// Filters 8-bit gray images with an enhancement parameter file. All kelda
// objects of the process act on one shared filter, which the newest kelda
// makes (replacing and releasing the one before) and a kelda's destruction
// releases; while there is none, every member but isAvailable answers false.
// Any thread may call any member.
class KELDA_EXPORT kelda {
  public:
    kelda();
    // The shared filter is not copied: a copy acts on it like the original.
    kelda(const kelda& other);
    kelda& operator=(const kelda& other);
    virtual ~kelda();

    bool init(const char* path);
    bool destroy();
    bool apply(const unsigned char* in, unsigned char* out, int width, int height, int index,
               bool useIndex);
    bool setMask(const unsigned char* mask, int width, int height);
    bool removeMask();
    bool isMasked();
    bool isInitialized();

    static bool isAvailable();
};
