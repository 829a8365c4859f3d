#pragma once

#include <qzrestore/QzEnhancementObjects.h>
#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzParameterSets.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One parameter entry: its measured frame rate, its ID and its set, with room
// for the largest kind.
struct IEObjectEntry {
    float fps = 0.0f;
    int32_t id = 0;
    alignas(8) unsigned char block[8280]{};
};
static_assert(sizeof(QZ_LCEnhPar) <= sizeof(IEObjectEntry::block));

namespace vrk::qz {

// Frees a region mask with its planes.
struct FuseMaskDeleter {
    void operator()(QZ_FUSEMask* mask) const;
};
using FuseMaskPtr = std::unique_ptr<QZ_FUSEMask, FuseMaskDeleter>;

}  // namespace vrk::qz

// The record behind a handle.
struct IEObject {
    // Entries in use are entries.size(); the array grows 20 entries at a time.
    std::vector<IEObjectEntry> entries;
    // The region mask, built against the object's FUSE sets; null without.
    vrk::qz::FuseMaskPtr mask;
    double resolution = 0.0;
    bool speedTableValid = false;
    // For each speed 0..101 the entry to use; the entry count means a copy.
    std::array<int32_t, 102> speedTable{};
};

namespace vrk::qz {

// A handle is a number the registry hands out once and never again, not
// the record's address: a destroyed or forged handle is refused without
// being dereferenced, and a destroyed object's handle stays refused
// whatever objects are made after it. Every exported operation that takes a
// handle finds its record through an ObjectUse; the internal ones through
// liveObject, inside the use of the operation that calls them.
IEObject* registerObject(std::unique_ptr<IEObject> object);
// The record of handle taken out of the registry (null when it holds none,
// or when an operation uses it: *inUse then tells); lastGone tells whether
// any object is left.
std::unique_ptr<IEObject> unregisterObject(const IEObject* handle, bool& lastGone, bool& inUse);
// The record of a live handle, null for any other.
IEObject* liveObject(const IEObject* handle);
// Traces under routine that the object is in use.
void traceInUse(const char* routine);

// How an operation uses an object: reading it (enhancing among that), which
// several may do at once, or changing it, which one does alone.
enum class ObjectAccess { Read, Change };

// One operation's use of an object, for the operation's whole length: while
// an enhancement reads the entries and the mask (its callbacks running in
// between), no change or destroy may move or free them. A use that meets
// one it cannot share (a change meeting any use, a read meeting a change) is
// refused at once, traced under routine, rather than waited for: it comes
// from a callback of the use in progress, or from another thread against the
// rule that one thread at a time uses an object.
class ObjectUse {
  public:
    ObjectUse(const IEObject* handle, ObjectAccess access, const char* routine);
    ObjectUse(const ObjectUse&) = delete;
    ObjectUse& operator=(const ObjectUse&) = delete;
    ~ObjectUse();

    // The record; null when refused.
    IEObject* get() const { return m_object; }
    // 0, 34 for a handle that is not a live object, 36 for one in use.
    int32_t status() const { return m_status; }

  private:
    const IEObject* m_handle;
    ObjectAccess m_access;
    IEObject* m_object = nullptr;
    int32_t m_status = 0;
};

// QZ_IEObjectEnhance on an object the caller uses, within the caller's run.
int32_t enhanceWithObject(IEObject& object, const void* src, void* dst, int32_t type, int16_t hgh,
                          int16_t wid, int32_t min, int32_t max, int32_t reserved, int32_t index);

// The FUSE speed of an entry measured at rate when the fastest runs at
// maxRate (100 for the fastest), as a parameter file holds it: six
// decimals. The speed table truncates speeds, and one a hair below a whole
// number would be read back from the object's file as that number, sending
// a speed request to another entry.
float fuseSpeed(float rate, float maxRate);

}  // namespace vrk::qz

// The entry's set, its ID field (where its kind has one) made the entry's
// ID again: the restorations read the variant bits from the set, a file
// stores the entry's ID, and the set that runs must be the set that is
// saved, whatever a caller wrote through the pointer it was lent.
void* entrySet(IEObjectEntry& entry);

// Writes entry index (0..count-1) from a set of kind id & 0xF; 4 for a kind
// without sets and 30 for variant bits the kind does not take, entry
// unchanged. A valid speed table is rebuilt over
// the new set; with refresh the mask follows.
int32_t QZ_IEObjectSetEntry(IEObject* handle, int32_t index, int32_t id, const void* set,
                            bool refresh);
// Appends an entry and invalidates the speed table; 4 and 30 as above and 1
// when the array cannot grow, each with nothing appended. With
// refresh the mask follows.
int32_t QZ_IEObjectAppendEntry(IEObject* handle, int32_t id, const void* set, bool refresh);
// Rebuilds the region mask against the current FUSE sets; a failed rebuild
// leaves the object without a mask.
int32_t QZ_IEObjectRefreshMask(IEObject* handle);
// Fills the speed table from the FUSE speeds in entry order, or invalidates
// it; 30 (table invalid) when an entry is not a FUSE set.
int32_t QZ_IEObjectBuildSpeedTable(IEObject* handle, bool invalidate);
// Orders entries first..last by ascending fps.
void QZ_IEObjectSortEntries(IEObjectEntry* entries, int32_t first, int32_t last);
// Clamps an image of type 0, 1 or 2 in place to [min, max] when min < max.
void QZ_IEObjectClip(void* image, int32_t type, int16_t hgh, int16_t wid, int32_t min, int32_t max);
