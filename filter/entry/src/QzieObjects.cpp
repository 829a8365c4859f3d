/*
 * Thin wrappers over the engine's object calls that narrow each status to short; creation first
 * starts the engine through QZIE_Init, and the mask call checks its sizes before they are cut to
 * 16 bits.
 */
#include <qzie/QzieObjects.h>
#include <qzrestore/QzEnhancementObjects.h>
#include <qzrestore/QzStatus.h>

#include <cstdint>

#include "ImageSize.h"

short QZIE_IEObjectCreate(IEObject** handle) {
    const short status = QZIE_Init();
    // An engine that fails to start gets no object, and this wrapper leaves *handle untouched.
    if (status != 0) {
        return status;
    }
    return static_cast<short>(QZ_IEObjectCreate(handle));
}

short QZIE_IEObjectDestroy(IEObject** handle) {
    return static_cast<short>(QZ_IEObjectDestroy(handle));
}

short QZIE_IEObjectReadParameterFile(IEObject* handle, const char* path, int* count) {
    return static_cast<short>(QZ_IEObjectReadParameterFile(handle, path, count));
}

short QZIE_IEObjectCreateMask(IEObject* handle, const unsigned char* mask, int hgh, int wid) {
    // The engine takes the sizes as 16-bit values: a size that does not fit
    // would be read as another one.
    if (!vrk::qzie::validImageSize(hgh, wid)) {
        // Returned before the engine is called, so the object's mask stays as it was.
        return vrk::qz::kInvalidBufferSize;
    }
    return static_cast<short>(
        QZ_IEObjectCreateMask(handle, mask, static_cast<int16_t>(hgh), static_cast<int16_t>(wid)));
}

short QZIE_IEObjectDestroyMask(IEObject* handle) {
    return static_cast<short>(QZ_IEObjectDestroyMask(handle));
}
