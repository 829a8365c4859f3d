/*
 * Enhances an image with one entry of an enhancement object, optionally only inside the object's
 * mask, and clamps the result to caller bounds. QZ_IEObjectEnhance holds read access to the object
 * and an EnhancementRun claim for the whole call, then hands over to enhanceWithObject.
 * enhanceWithObject validates the index and buffers. It then picks one of four paths: a plain
 * copy, the FUSE restoration, a masked enhancement through enhanceRegion, or a whole-image
 * enhancement. Clipping with QZ_IEObjectClip follows for the non-FUSE paths.
 */
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzEnhancement.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "EnhancementDispatch.h"
#include "EnhancementRun.h"
#include "FreeDeleter.h"
#include "IEObject.h"
#include "MaskRegion.h"
#include "ParameterKinds.h"

namespace {

// Routine name used both in log messages and when claiming the object and the enhancement run.
constexpr const char* kRoutine = "QZ_IEObjectEnhance";

// Each element is compared as int32_t, so uint16_t and int16_t values both widen without loss; for
// example, with bounds 10 and 200 a value of 250 becomes 200 and 5 becomes 10.
template <typename Element>
void clipElements(void* image, size_t count, int32_t min, int32_t max) {
    auto* values = static_cast<Element*>(image);
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        if (v < min) {
            values[i] = static_cast<Element>(min);
        } else if (v > max) {
            values[i] = static_cast<Element>(max);
        }
    }
}

// Either side zero or negative gives 0, so bad dimensions yield an empty buffer instead of a huge
// product; 480 by 640 gives 307200.
size_t pixelCount(int32_t hgh, int32_t wid) {
    return hgh > 0 && wid > 0 ? static_cast<size_t>(hgh) * static_cast<size_t>(wid) : 0;
}

// The region of src under the mask enhanced, the rest of the image copied.
// The region is enhanced from the mask's work plane into a buffer of its own,
// so that src, which may be dst itself, is read whole before dst is written.
int32_t enhanceRegion(const IEObject& object, IEObjectEntry& entry, const void* src, void* dst,
                      int32_t type, int16_t hgh, int16_t wid) {
    const QZ_FUSEMask& mask = *object.mask;
    int32_t status = QZ_GetMaskRoi(src, hgh, wid, type, &mask);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed getting mask roi");
        return status;
    }
    // Type 0 is one byte per pixel and every other type two; a 100 by 50 region of type 1 needs
    // 10000 bytes.
    const size_t bytes = pixelCount(mask.height, mask.width) * (type == 0 ? 1 : 2);
    const std::unique_ptr<void, vrk::qz::FreeDeleter> region(
        std::malloc(std::max<size_t>(bytes, 1)));
    if (!region) {
        return vrk::qz::kNoMemory;
    }
    // QZ_GetMaskRoi filled the mask's first work plane, which is the input here; the output goes
    // to the separate region buffer.
    status = QZ_ImageEnhancement2(
        mask.planes[0].data, region.get(), type, static_cast<int16_t>(mask.height),
        static_cast<int16_t>(mask.width), entrySet(entry), entry.id, object.resolution);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed restoring image [other]");
        return status;
    }
    // Copying the result back into the work plane is what makes QZ_PutMaskRoi write enhanced
    // pixels rather than the cut ones.
    std::memcpy(mask.planes[0].data, region.get(), bytes);
    status = QZ_PutMaskRoi(src, hgh, wid, dst, type, &mask, nullptr, 1);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed putting mask roi");
    }
    return status;
}

}  // namespace

// Bounds that hold no range, such as 0 and 0, leave the image as it is, and so does any type other
// than 0, 1 or 2. For 8-bit images a 256-entry table is built once and each pixel costs one
// lookup; with bounds 16 and 235, 3 maps to 16, 240 to 235 and 100 stays 100.
void QZ_IEObjectClip(void* image, int32_t type, int16_t hgh, int16_t wid, int32_t min,
                     int32_t max) {
    if (min >= max) {
        return;
    }
    const size_t count = pixelCount(hgh, wid);
    if (type == 0) {
        std::array<uint8_t, 256> table{};
        for (int32_t v = 0; v < 256; ++v) {
            table[static_cast<size_t>(v)] =
                static_cast<uint8_t>(v < min ? min : (v > max ? max : v));
        }
        auto* bytes = static_cast<uint8_t*>(image);
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = table[bytes[i]];
        }
    } else if (type == 1) {
        clipElements<uint16_t>(image, count, min, max);
    } else if (type == 2) {
        clipElements<int16_t>(image, count, min, max);
    }
}

int32_t QZ_IEObjectEnhance(IEObject* handle, const void* src, void* dst, int32_t type, int16_t hgh,
                           int16_t wid, int32_t min, int32_t max, int32_t reserved, int32_t index) {
    // Read access lets several enhancements share the object, while operations asking for change
    // access are refused until this use ends.
    const vrk::qz::ObjectUse use(handle, vrk::qz::ObjectAccess::Read, kRoutine);
    if (use.get() == nullptr) {
        return use.status();
    }
    // A refused claim returns its status before any pixel is touched.
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    return vrk::qz::enhanceWithObject(*use.get(), src, dst, type, hgh, wid, min, max, reserved,
                                      index);
}

namespace vrk::qz {

// Also called by the speed timing, which holds its own access and claim.
int32_t enhanceWithObject(IEObject& used, const void* src, void* dst, int32_t type, int16_t hgh,
                          int16_t wid, int32_t min, int32_t max, int32_t reserved, int32_t index) {
    IEObject* object = &used;
    const auto count = static_cast<int32_t>(object->entries.size());
    // reserved must be 0; index may equal the entry count, which means "no enhancement".
    if (reserved != 0 || index < 0 || index > count) {
        return vrk::qz::kOutOfRange;
    }
    if (src == nullptr || dst == nullptr) {
        QZ_LogMessage(kRoutine, "Invalid image buffer");
        return vrk::qz::kInvalidBuffer;
    }
    // With 3 entries, index 3 copies src to dst; memmove allows overlapping buffers, and src equal
    // to dst needs no copy.
    if (index == count) {
        if (src != dst) {
            std::memmove(dst, src, pixelCount(hgh, wid) * (type == 0 ? 1 : 2));
        }
        return vrk::qz::kSuccess;
    }
    IEObjectEntry& entry = object->entries[static_cast<size_t>(index)];
    const bool fuse = vrk::qz::parameterKind(entry.id) == vrk::qz::kKindFUSE;
    // A FUSE entry runs only when the hook accepts its ID.
    if (fuse && QZ_CallPFTHook(entry.id) != vrk::qz::kSuccess) {
        return vrk::qz::kUnsupportedParameterFile;
    }
    // The mask's region is cut from an image of the mask's size, whatever the
    // kind: another size would be read and written outside the image.
    const QZ_FUSEMask* mask = object->mask.get();
    if (mask != nullptr && (mask->planes[1].height != hgh || mask->planes[1].width != wid)) {
        QZ_LogMessage(kRoutine, "Mask does not match image size");
        return vrk::qz::kInvalidBufferSize;
    }
    if (fuse) {
        // The FUSE restoration takes the bounds itself; its result is not
        // clipped again. Bounds that hold no range clip nothing, as for every
        // other kind: the restoration would hold the whole image to one value
        // or turn it over.
        const bool bounded = min < max;
        const int32_t status =
            vrk::qz::restoreFuse(src, dst, type, static_cast<const QZ_FUSEPar*>(entrySet(entry)),
                                 hgh, wid, bounded ? min : 0, bounded ? max : 0, mask);
        if (status != vrk::qz::kSuccess) {
            QZ_LogMessage(kRoutine, "Failed restoring image [FUSE]");
        }
        return status;
    }
    if (mask != nullptr) {
        const int32_t status = enhanceRegion(*object, entry, src, dst, type, hgh, wid);
        if (status != vrk::qz::kSuccess) {
            return status;
        }
    } else {
        const int32_t status = QZ_ImageEnhancement2(src, dst, type, hgh, wid, entrySet(entry),
                                                    entry.id, object->resolution);
        if (status != vrk::qz::kSuccess) {
            QZ_LogMessage(kRoutine, "Failed restoring image [other]");
            return status;
        }
    }
    // Both bounds zero skip clipping; other pairs go to QZ_IEObjectClip, which itself ignores
    // pairs with min not below max.
    if (min != 0 || max != 0) {
        QZ_IEObjectClip(dst, type, hgh, wid, min, max);
    }
    return vrk::qz::kSuccess;
}

}  // namespace vrk::qz
