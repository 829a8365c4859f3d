#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzStatus.h>

#include <cstring>
#include <new>
#include <vector>

#include "IEObject.h"
#include "ParameterKinds.h"

using vrk::qz::liveObject;
using vrk::qz::ObjectAccess;
using vrk::qz::ObjectUse;

namespace vrk::qz {

void FuseMaskDeleter::operator()(QZ_FUSEMask* mask) const {
    QZ_DestroyFUSEMask(mask);
    delete mask;
}

}  // namespace vrk::qz

namespace {

// Copies of the object's FUSE sets, in entry order: every entry that runs
// as one, by its kind, whatever other bits its ID carries. A set left out
// would be merged through a box not widened for its filters.
bool gatherFuseSets(const IEObject* object, std::vector<QZ_FUSEPar>& sets) {
    try {
        for (const IEObjectEntry& entry : object->entries) {
            if (vrk::qz::parameterKind(entry.id) == vrk::qz::kKindFUSE) {
                QZ_FUSEPar set;
                std::memcpy(&set, entry.block, sizeof set);
                sets.push_back(set);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t buildMask(IEObject* object, const uint8_t* maskImage, int32_t hgh, int32_t wid) {
    std::vector<QZ_FUSEPar> sets;
    if (!gatherFuseSets(object, sets)) {
        return vrk::qz::kNoMemory;
    }
    const auto count = static_cast<int32_t>(sets.size());
    if (maskImage == nullptr) {
        if (!object->mask) {
            return vrk::qz::kSuccess;
        }
        QZ_FUSEMask& mask = *object->mask;
        const int32_t status = QZ_CreateFUSEMask(nullptr, mask.planes[1].height,
                                                 mask.planes[1].width, sets.data(), count, &mask);
        if (status != vrk::qz::kSuccess) {
            object->mask.reset();
        }
        return status;
    }
    object->mask.reset();
    vrk::qz::FuseMaskPtr mask(new (std::nothrow) QZ_FUSEMask{});
    if (!mask) {
        return vrk::qz::kNoMemory;
    }
    QZ_InitFUSEMask(mask.get());
    const int32_t status = QZ_CreateFUSEMask(maskImage, hgh, wid, sets.data(), count, mask.get());
    if (status == vrk::qz::kSuccess) {
        object->mask = std::move(mask);
    }
    return status;
}

}  // namespace

int32_t QZ_IEObjectRefreshMask(IEObject* handle) {
    IEObject* object = liveObject(handle);
    if (object == nullptr) {
        return vrk::qz::kBadHandle;
    }
    return buildMask(object, nullptr, 0, 0);
}

int32_t QZ_IEObjectCreateMask(IEObject* handle, const uint8_t* maskImage, int32_t hgh,
                              int32_t wid) {
    const ObjectUse use(handle, ObjectAccess::Change, "QZ_IEObjectCreateMask");
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    // Without an image there is no mask to set: taken as a refresh, it would
    // answer 0 for an object that enhances every pixel.
    if (maskImage == nullptr) {
        QZ_LogMessage("QZ_IEObjectCreateMask", "Invalid mask image");
        return vrk::qz::kInvalidBuffer;
    }
    return buildMask(object, maskImage, hgh, wid);
}

int32_t QZ_IEObjectDestroyMask(IEObject* handle) {
    const ObjectUse use(handle, ObjectAccess::Change, "QZ_IEObjectDestroyMask");
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    object->mask.reset();
    return vrk::qz::kSuccess;
}
