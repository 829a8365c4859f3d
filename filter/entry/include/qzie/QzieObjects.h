#pragma once

#include <qzie/qzie_export.h>

struct IEObject;

// The enhancement objects of the engine as the filter client uses them, and the
// enhancement of 8-bit gray and 24-bit colour images. Every function answers
// with a 16-bit status (see QzieStatus.h). The layer keeps a failure text and
// gray planes for the whole process and takes no lock: one thread at a time may
// call it. The engine's callbacks may call it as they may call the engine
// (QzCallbacks.h): an object being enhanced refuses changes and its destroy
// with 36, and an enhancement started while one of this layer runs is refused
// (below).
extern "C" {

// Starts the engine unless it runs (so again after QZ_ImageRestoreDLLExit,
// as in a fresh process) and empties the failure text.
QZIE_EXPORT short QZIE_Init();

// QZIE_Init, then a new empty object in *handle.
QZIE_EXPORT short QZIE_IEObjectCreate(IEObject** handle);
// Releases the object; its handle is refused (34) by every function from
// then on, whatever objects are made later.
QZIE_EXPORT short QZIE_IEObjectDestroy(IEObject** handle);
// Replaces the object's entries with the blocks of a parameter file; their
// number in *count.
QZIE_EXPORT short QZIE_IEObjectReadParameterFile(IEObject* handle, const char* path, int* count);
// Sets the region mask from an 8-bit image of hgh rows and wid columns
// (non-zero bytes inside); sizes outside 1..32767 are refused with 12, a
// null mask with 33, each leaving the object's mask as it was.
QZIE_EXPORT short QZIE_IEObjectCreateMask(IEObject* handle, const unsigned char* mask, int hgh,
                                          int wid);
QZIE_EXPORT short QZIE_IEObjectDestroyMask(IEObject* handle);

// Image data types, the low four bits of flags; no other bit may be set.
enum : int {
    QZIE_DATA_GRAY8 = 4,
    QZIE_DATA_RGB24 = 8,
};
// How index is read: an entry of the object, or a speed 0..101 turned into
// an entry by the object's speed table. Any other mode runs no enhancement,
// returns 0 and leaves out as it was.
enum : int {
    QZIE_MODE_SPEED = 1,
    QZIE_MODE_INDEX = 2,
};

// Enhances in into out (the same size and data type; they may be one
// buffer). A colour image is enhanced through its gray plane and keeps its
// colour. With min < max the enhanced gray result is clipped to [min, max]
// (a FUSE entry holds its own result to them); min >= max clips nothing,
// for every kind of entry, FUSE too. Clipped are a gray image's bytes, and a
// colour image's gray plane, whose clipped change each byte of the pixel
// then takes, held to 0..255; so a colour byte may lie outside [min, max],
// while a pixel whose three bytes are equal lands inside. Not clipped: the
// copy entry (index equal to the entry count, or speed 101), which copies in
// as it is. Images of fewer than 1 or more than 32767 rows or columns are
// refused with 12. While an enhancement of this layer runs, another (from one
// of the engine's callbacks, or from another thread against the rule above)
// is refused with 36 and the failure text "An enhancement is running;
// another cannot start beside it", before it touches anything.
QZIE_EXPORT short QZIE_IEObjectEnhance(IEObject* handle, const unsigned char* in,
                                       unsigned char* out, int flags, int hgh, int wid, int min,
                                       int max, int index, int mode);

}  // extern "C"
