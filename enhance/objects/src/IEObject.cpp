#include "IEObject.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "KeptSlotBlocks.h"
#include "ParameterKinds.h"

using vrk::qz::liveObject;
using vrk::qz::ObjectAccess;
using vrk::qz::ObjectUse;

namespace {

constexpr int32_t kGrowth = 20;

bool inRange(const IEObject* object, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < object->entries.size();
}

// The bytes of the set's kind into the entry, under the entry's ID; false
// for an ID that no parameter file could hold: a kind without sets (4) or
// variant bits the kind does not take (30), which would be saved as a block
// that every later read refuses.
int32_t storeSet(IEObjectEntry& entry, int32_t id, const void* set, const char* routine) {
    const size_t size = vrk::qz::parameterSetSize(vrk::qz::parameterKind(id));
    if (size == 0 || !vrk::qz::parameterIdAccepted(id)) {
        QZ_LogMessage(routine, "Unhandled parameter format %X", static_cast<uint32_t>(id));
        return size == 0 ? vrk::qz::kParameterFileError : vrk::qz::kUnrecognizedParameterFile;
    }
    entry.id = id;
    std::memcpy(entry.block, set, size);
    entrySet(entry);
    return vrk::qz::kSuccess;
}

}  // namespace

static_assert(offsetof(QZ_WEnhPar, id) == 0 && offsetof(QZ_DBEnhPar, id) == 0 &&
              offsetof(QZ_LCEnhPar, dbEnh) == 0 && offsetof(QZ_MBEnhPar, id) == 0 &&
              offsetof(QZ_FUSEPar, id) == 0);

void* entrySet(IEObjectEntry& entry) {
    switch (vrk::qz::parameterKind(entry.id)) {
        case vrk::qz::kKindWEnh:
        case vrk::qz::kKindDBEnh:
        case vrk::qz::kKindLCEnh:
        case vrk::qz::kKindMBEnh:
        case vrk::qz::kKindFUSE:
            // The ID field leads each of these records. It is written only
            // when a caller changed it through the pointer it was lent, so
            // that operations reading an object at once only read it.
            if (std::memcmp(entry.block, &entry.id, sizeof entry.id) != 0) {
                std::memcpy(entry.block, &entry.id, sizeof entry.id);
            }
            break;
        default:
            break;
    }
    return entry.block;
}

int32_t QZ_IEObjectSetEntry(IEObject* handle, int32_t index, int32_t id, const void* set,
                            bool refresh) {
    IEObject* object = liveObject(handle);
    if (object == nullptr) {
        return vrk::qz::kBadHandle;
    }
    if (!inRange(object, index)) {
        return vrk::qz::kOutOfRange;
    }
    if (const int32_t status = storeSet(object->entries[static_cast<size_t>(index)], id, set,
                                        "QZ_IEObjectAddParameter");
        status != vrk::qz::kSuccess) {
        return status;
    }
    // A table built over the old set would send speeds by a speed the entry
    // no longer has, or to a set that is no FUSE set at all.
    if (object->speedTableValid) {
        QZ_IEObjectBuildSpeedTable(handle, false);
    }
    return refresh ? QZ_IEObjectRefreshMask(handle) : vrk::qz::kSuccess;
}

int32_t QZ_IEObjectAppendEntry(IEObject* handle, int32_t id, const void* set, bool refresh) {
    IEObject* object = liveObject(handle);
    if (object == nullptr) {
        return vrk::qz::kBadHandle;
    }
    // An entry of a kind without sets would stand in the list with no set to
    // run: it is refused before anything is appended.
    IEObjectEntry entry;
    if (const int32_t status = storeSet(entry, id, set, "QZ_IEObjectAddParameter");
        status != vrk::qz::kSuccess) {
        return status;
    }
    std::vector<IEObjectEntry>& entries = object->entries;
    try {
        if (entries.size() == entries.capacity()) {
            entries.reserve(entries.capacity() + kGrowth);
        }
        entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        return vrk::qz::kNoMemory;
    }
    QZ_IEObjectBuildSpeedTable(handle, true);
    return refresh ? QZ_IEObjectRefreshMask(handle) : vrk::qz::kSuccess;
}

int32_t QZ_IEObjectCreate(IEObject** handle) {
    *handle = nullptr;
    try {
        *handle = vrk::qz::registerObject(std::make_unique<IEObject>());
    } catch (const std::bad_alloc&) {
        return vrk::qz::kNoMemory;
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_IEObjectDestroy(IEObject** handle) {
    bool lastGone = false;
    bool inUse = false;
    if (vrk::qz::unregisterObject(*handle, lastGone, inUse) == nullptr) {
        if (inUse) {
            vrk::qz::traceInUse("QZ_IEObjectDestroy");
            return vrk::qz::kUnusableAlgorithmCombination;
        }
        return vrk::qz::kBadHandle;
    }
    // The last object gone, the client has stopped enhancing: the tile
    // buffers kept for its next image are given back.
    if (lastGone) {
        vrk::qz::keptSlotBlocks().release();
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_IEObjectSetImageResolution(IEObject* handle, double resolution) {
    const ObjectUse use(handle, ObjectAccess::Change, "QZ_IEObjectSetImageResolution");
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    object->resolution = resolution;
    return vrk::qz::kSuccess;
}

int32_t QZ_IEObjectAddParameter(IEObject* handle, int32_t id, const void* set) {
    const ObjectUse use(handle, ObjectAccess::Change, "QZ_IEObjectAddParameter");
    if (use.get() == nullptr) {
        return use.status();
    }
    return QZ_IEObjectAppendEntry(handle, id, set, true);
}

int32_t QZ_IEObjectSetParameter(IEObject* handle, int32_t index, int32_t id, const void* set) {
    const ObjectUse use(handle, ObjectAccess::Change, "QZ_IEObjectSetParameter");
    if (use.get() == nullptr) {
        return use.status();
    }
    return QZ_IEObjectSetEntry(handle, index, id, set, true);
}

int32_t QZ_IEObjectGetParameter(IEObject* handle, int32_t index, int32_t* id, void** set) {
    const ObjectUse use(handle, ObjectAccess::Read, "QZ_IEObjectGetParameter");
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    if (!inRange(object, index)) {
        return vrk::qz::kOutOfRange;
    }
    IEObjectEntry& entry = object->entries[static_cast<size_t>(index)];
    // Every stored entry is of a kind with sets: others are refused when
    // they are added or set.
    *id = entry.id;
    *set = entry.block;
    return vrk::qz::kSuccess;
}

int32_t QZ_IEObjectGetParameterCount(IEObject* handle, int32_t* count) {
    const ObjectUse use(handle, ObjectAccess::Read, "QZ_IEObjectGetParameterCount");
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    *count = static_cast<int32_t>(object->entries.size());
    return vrk::qz::kSuccess;
}
