#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Enhancement objects: a handle-based list of parameter sets (kinds 1 to 8)
// that enhances images by entry index or, through its speed table, by a
// speed from 0 to 101. Every operation answers with a status; a handle that
// is not a live object answers 34 without anything being touched.
//
// One thread at a time uses an object. Every operation uses the object for
// its whole length, the callbacks of an enhancement included: an operation
// that only reads it (enhance, the entry count, an entry, the speed table,
// writing its parameter file) may meet others that read; one that changes it
// (add, set, sort, the resolution, the masks, reading a parameter file) or
// destroys it, meeting any use in progress, is refused at once with 36 and
// the trace "Object in use by a running operation", the object left as it
// is; so is a read meeting a change. Such a meeting comes from a callback of
// the running operation, or from a second thread against the rule above.
// QZ_IEObjectEnhance and QZ_IEObjectSortParameters are runs (QzCallbacks.h):
// one enhancement at a time runs in the process (a second from another
// thread waits; one from a callback is refused with 36). Building or
// removing a mask is no run.
struct IEObject;

extern "C" {

// 0 and a new empty object in *handle; 1 and null when memory is short.
// Whatever *handle held before is not examined.
QZRESTORE_EXPORT int32_t QZ_IEObjectCreate(IEObject** handle);
// Frees the object with its entries (36 while it is in use, see above); the
// variable keeps the old handle, which every operation refuses from then on,
// whatever objects are made later: a handle is never handed out twice.
QZRESTORE_EXPORT int32_t QZ_IEObjectDestroy(IEObject** handle);
// The resolution handed to every multi-band enhancement (0.0: the set's).
QZRESTORE_EXPORT int32_t QZ_IEObjectSetImageResolution(IEObject* handle, double resolution);

// Builds the region mask from an 8-bit mask image of hgh x wid bytes (non-zero
// = enhance), replacing any mask; the mask follows every later change of the
// FUSE sets. A failed build leaves the object without a mask. A null mask
// image is refused with 33 and the object's mask left as it was.
QZRESTORE_EXPORT int32_t QZ_IEObjectCreateMask(IEObject* handle, const uint8_t* maskImage,
                                               int32_t hgh, int32_t wid);
QZRESTORE_EXPORT int32_t QZ_IEObjectDestroyMask(IEObject* handle);

// Appends (Add) or replaces (Set) the entry of a set of kind id & 0xF; a
// kind without sets is refused with 4, variant bits the kind does not take
// with 30, each leaving the entries as they were. Where the kind's set has
// an ID field, the object's copy holds id there, whatever the caller's set
// held: the set runs as it is saved.
// An append invalidates the speed table; a replacement renews a table in
// use from the sets the list then holds.
QZRESTORE_EXPORT int32_t QZ_IEObjectAddParameter(IEObject* handle, int32_t id, const void* set);
QZRESTORE_EXPORT int32_t QZ_IEObjectSetParameter(IEObject* handle, int32_t index, int32_t id,
                                                 const void* set);
// Lends the entry's stored set; the pointer lasts until the next append,
// parameter-file read (QZ_IEObjectReadParameterFile replaces every entry),
// sort of all entries or destroy. Replacing the entry (Set) changes the set
// it shows.
QZRESTORE_EXPORT int32_t QZ_IEObjectGetParameter(IEObject* handle, int32_t index, int32_t* id,
                                                 void** set);
QZRESTORE_EXPORT int32_t QZ_IEObjectGetParameterCount(IEObject* handle, int32_t* count);

// Times the enhancements of src (runs until minSeconds have passed or
// maxRuns were made). index >= 0: the frame rate of that entry in *rate
// (when given).
// index < 0: every entry timed, the entries ordered by ascending rate, the
// FUSE speeds set from the rates (100 for the fastest; kept to the six
// decimals a parameter file holds, so that the object read back from its
// file chooses the same entries) and the speed table rebuilt; *rate (when
// given) receives the highest rate, -1.0 without entries.
QZRESTORE_EXPORT int32_t QZ_IEObjectSortParameters(IEObject* handle, const void* src, int32_t type,
                                                   int16_t hgh, int16_t wid, int32_t min,
                                                   int32_t max, float minSeconds, int32_t maxRuns,
                                                   int32_t index, float* rate);
// The entry for a speed from 0 to 101; the entry count stands for a plain
// copy of the image. 30 with *index 0 while the table is not valid.
QZRESTORE_EXPORT int32_t QZ_IEObjectSpeedToIndex(IEObject* handle, int32_t speed, int32_t* index);
// Enhances src into dst (element type 0, 1 or 2) with entry index; index
// equal to the entry count copies the image. With min < max the result is
// clipped to [min, max] (a FUSE entry's by its restoration); min >= max
// clips nothing, for every kind. reserved must be 0. src and dst may be
// the same image (not two overlapping ones). With a mask,
// only the region is enhanced and the image must be of the mask's size (12
// otherwise).
QZRESTORE_EXPORT int32_t QZ_IEObjectEnhance(IEObject* handle, const void* src, void* dst,
                                            int32_t type, int16_t hgh, int16_t wid, int32_t min,
                                            int32_t max, int32_t reserved, int32_t index);

// Object parameter files: one parameter block, or a container whose header
// line reads "ID: 0" (blocks in clear) or "ID: 1000" (blocks scrambled). The
// reader replaces the object's entries with the file's blocks. A null path
// is refused with 3 by the reader and 5 by the writers. The reader refuses
// with 30 a file longer than the largest one the writers make (its header
// line, 1087 blocks of 65,535 characters and one more for the scrambling),
// an endless one among them, once that much is read.
QZRESTORE_EXPORT int32_t QZ_IEObjectReadParameterFile(IEObject* handle, const char* path,
                                                      int32_t* count);
QZRESTORE_EXPORT int32_t QZ_IEObjectWriteParameterFileENC(IEObject* handle, const char* path,
                                                          int32_t scramble);
// Always scrambled.
QZRESTORE_EXPORT int32_t QZ_IEObjectWriteParameterFile(IEObject* handle, const char* path);

}  // extern "C"
