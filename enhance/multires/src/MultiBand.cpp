/*
 * Splits an image into a coarse residual and detail bands, filters each band, and adds them back
 * together. QZ_MBEnhDecomposeBands plans the band sizes from the limits and the resolution. It
 * then repeatedly band-limits, reduces, enlarges and band-limits again, keeping the difference as
 * a 16-bit detail band in slots first+1..last and the final reduced image in slot 0 in the source
 * type. QZ_MBEnhFilterBands runs each band through its mode's restorations into a second
 * QZ_MBands. QZ_MBEnhReconstructBands enlarges and band-limits the running image and adds each
 * detail band back, from coarse to fine. Each slot's valid flag marks a finished band, which lets
 * filtering skip bands already done; QZ_MBEnhancement runs the three steps in order.
 */
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiBand.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "AlignedArray.h"
#include "ElementTypes.h"
#include "EnhancementRun.h"
#include "ImageArithmetic.h"
#include "MaskRegion.h"
#include "MultiBandProgress.h"

namespace {

// Caps the band count and every slot index in this file.
constexpr int32_t kMaxBands = 20;
// Only this bit of set.id reaches the restorations, as their flags.
constexpr int32_t kRestoreFlagMask = 0x100;
constexpr int32_t kBorderMode = 3;
// A non-zero answer to the report that starts a band stops the step there,
// as it stops the band restorations; the reconstruction's last report comes
// before dst is written, so that a stop leaves dst as it was.
constexpr const char* kAborted = "User aborted at band[%d]";

using vrk::qz::AlignedArray;
using vrk::qz::PhasedProgressScope;

struct Size {
    int32_t hgh;
    int32_t wid;
};

// The bands an image uses and their sizes.
struct BandPlan {
    int32_t first = 0;
    int32_t last = 0;
    double coarseLimit = 0.0;
    Size sizes[kMaxBands] = {};
};

// format may hold one %d, which is filled from k.
int32_t fail(const char* routine, int32_t status, const char* format, int32_t k = 0) {
    QZ_LogMessage(routine, format, k);
    return status;
}

// Band count and limits are checked before anything else: the band sizes
// divide by the limits and index the set by the count.
int32_t checkSet(const QZ_MBEnhPar& set, const char* routine) {
    if (set.bandCount < 1 || set.bandCount > kMaxBands) {
        return fail(routine, vrk::qz::kOutOfRange, "Invalid band count %d", set.bandCount);
    }
    for (int32_t k = 0; k < set.bandCount; ++k) {
        const double limit = set.bands[k].limit;
        // Limits must be positive, finite and non-decreasing, and a NaN fails the first test. For
        // example, 0.5, 1, 1 passes, while 1 followed by 0.5 stops at band 1.
        if (!(limit > 0.0) || !std::isfinite(limit) || (k > 0 && limit < set.bands[k - 1].limit)) {
            return fail(routine, vrk::qz::kOutOfRange, "Invalid limit for band[%d]", k);
        }
    }
    return vrk::qz::kSuccess;
}

// Chooses the bands and their sizes; 12 when a band would have no elements.
int32_t QZ_MBBandRange(const QZ_MBEnhPar& set, int32_t hgh, int32_t wid, double resolution,
                       BandPlan& plan, const char* routine) {
    const int32_t count = set.bandCount;
    // With resolution 10 and a 400 x 500 image, coarseLimit = 10 x 50 / 400 = 1.25.
    plan.coarseLimit = resolution * 50.0 / (hgh < wid ? hgh : wid);
    plan.last = count - 1;
    plan.first = count - 1;
    // Scanning downward leaves last at the lowest band whose limit reaches the resolution, and
    // first at the lowest band whose limit reaches coarseLimit. With limits 1, 2, 4, 8, 16 and the
    // numbers above, last = 4 and first = 1. When no limit qualifies, the index stays at count -
    // 1.
    for (int32_t k = count - 1; k >= 0; --k) {
        if (resolution <= set.bands[k].limit) {
            plan.last = k;
        }
        if (plan.coarseLimit <= set.bands[k].limit) {
            plan.first = k;
        }
    }
    if (plan.first > plan.last || !(resolution > 0.0)) {
        return fail(routine, vrk::qz::kInvalidBufferSize, "Invalid resolution for the bands");
    }
    plan.sizes[plan.last] = Size{hgh, wid};
    // Each band is the next finer one scaled by the ratio of their limits, with the resolution
    // used for the finest step. So 400 x 500 becomes trunc(400 x 8 / 10) x trunc(500 x 8 / 10) =
    // 320 x 400, then 160 x 200, then 80 x 100.
    for (int32_t k = plan.last - 1; k >= plan.first; --k) {
        const double f = k == plan.last - 1 ? resolution : set.bands[k + 1].limit;
        const double h = std::trunc(plan.sizes[k + 1].hgh * set.bands[k].limit / f);
        const double w = std::trunc(plan.sizes[k + 1].wid * set.bands[k].limit / f);
        // No band may be empty or larger than the image, because the full-size work buffers here
        // and in reconstruction must hold any band.
        if (!(h >= 1.0 && w >= 1.0 && h <= hgh && w <= wid)) {
            return fail(routine, vrk::qz::kInvalidBufferSize, "Band[%d] is empty", k);
        }
        plan.sizes[k] = Size{static_cast<int32_t>(h), static_cast<int32_t>(w)};
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_MBandsAlloc(QZ_MBands& bands, int32_t k, int32_t hgh, int32_t wid, int32_t type) {
    if (k < 0 || k >= kMaxBands) {
        return fail("QZ_MBandsAlloc", vrk::qz::kOutOfRange, "Band is out of range");
    }
    QZ_MBandSlot& slot = bands.slots[k];
    // The slot is invalid from here on whatever happens, so a failed call never leaves stale data
    // marked valid.
    slot.valid = 0;
    // When the size and type match, the old buffer is kept, so refiltering reuses its memory.
    if (slot.data != nullptr && slot.hgh == hgh && slot.wid == wid && slot.type == type) {
        return vrk::qz::kSuccess;
    }
    // aligned_alloc needs a size that is a multiple of the alignment, hence the rounding up to 32
    // bytes; a zero size becomes one 32-byte block.
    const size_t bytes =
        (static_cast<size_t>(hgh) * wid * vrk::qz::elementSize(type) + 31) / 32 * 32;
    void* data = std::aligned_alloc(32, bytes == 0 ? 32 : bytes);
    if (data == nullptr) {
        return fail("QZ_MBandsAlloc", vrk::qz::kNoMemory, "Failed allocating buffer");
    }
    // The old buffer is freed only after the new one exists, so a failed allocation leaves the
    // slot's old buffer and size in place.
    std::free(slot.data);
    slot = QZ_MBandSlot{0, hgh, wid, type, data};
    return vrk::qz::kSuccess;
}

size_t sizeOf(const QZ_MBandSlot& slot) {
    return static_cast<size_t>(slot.hgh) * slot.wid * vrk::qz::elementSize(slot.type);
}

// Copies the header only; the slots and their buffers stay with each record.
void copyHeader(const QZ_MBands& in, QZ_MBands& out) {
    out.reserved = in.reserved;
    out.hgh = in.hgh;
    out.wid = in.wid;
    out.mean = in.mean;
    out.last = in.last;
    out.first = in.first;
    out.resolution = in.resolution;
    out.coarseLimit = in.coarseLimit;
}

bool slotUsable(const QZ_MBands& bands, int32_t k) {
    const QZ_MBandSlot& slot = bands.slots[k];
    return slot.valid != 0 && slot.data != nullptr && slot.hgh > 0 && slot.wid > 0;
}

int32_t QZ_MBEnhFilterOneBand(const QZ_MBands& in, QZ_MBEnhPar& set, QZ_MBands& out, int32_t k,
                              void* scratch) {
    constexpr const char* kRoutine = "QZ_MBEnhFilterOneBand";
    // Only slot 0 and the detail slots first+1..last hold bands.
    if (k < 0 || k >= kMaxBands || (k != 0 && (k <= in.first || k > in.last)) ||
        !slotUsable(in, k)) {
        return fail(kRoutine, vrk::qz::kInvalidBuffer, "Invalid input buffer for band %d", k);
    }
    // A band already filtered into out is kept as it is. QZ_MBEnhFilterBand clears the flag first
    // when it needs to force a new pass.
    if (out.slots[k].valid != 0) {
        return vrk::qz::kSuccess;
    }
    QZ_MBEnhBand& band = set.bands[k];
    // The residual's mean is the offset of the coarsest band's W filter; it
    // stays in the caller's set, where a caller re-filtering one band reads
    // it.
    band.w.wPar[3] = k == 0 ? static_cast<float>(in.mean) : 0.0f;
    const QZ_WPar& w = band.w;
    const QZ_MBandSlot& from = in.slots[k];
    int32_t status = QZ_MBandsAlloc(out, k, from.hgh, from.wid, from.type);
    if (status != 0) {
        return fail(kRoutine, status, "Failed allocating band");
    }
    QZ_MBandSlot& to = out.slots[k];
    const int32_t flags = set.id & kRestoreFlagMask;
    // Mode 1 runs the W restoration and mode 2 the image restoration. Mode 3 runs both, with
    // scratch between them. Any other mode copies the band unchanged.
    switch (band.mode) {
        case 1:
            if ((status = QZ_WRestore2(from.data, to.data, from.type, &w, from.hgh, from.wid,
                                       kBorderMode, flags)) != 0) {
                return fail(kRoutine, status, "Dynamics failed for band[%d]", k);
            }
            break;
        case 2:
            if ((status = QZ_ImageRestore2(from.data, to.data, from.type, &band.std, from.hgh,
                                           from.wid, kBorderMode, flags)) != 0) {
                return fail(kRoutine, status, "Enhancement failed for band[%d]", k);
            }
            break;
        case 3: {
            PhasedProgressScope mapper(vrk::qz::filterBandProgress(), QZ_MBFilterBandProgress);
            QZ_MBFilterBandProgress(0, -1);
            if ((status = QZ_WRestore2(from.data, scratch, from.type, &w, from.hgh, from.wid,
                                       kBorderMode, flags)) != 0) {
                return fail(kRoutine, status, "Dynamics* failed for band[%d]", k);
            }
            QZ_MBFilterBandProgress(0, -2);
            if ((status = QZ_ImageRestore2(scratch, to.data, from.type, &band.std, from.hgh,
                                           from.wid, kBorderMode, flags)) != 0) {
                return fail(kRoutine, status, "Enhancement* failed for band[%d]", k);
            }
            break;
        }
        default:
            std::memcpy(to.data, from.data, sizeOf(from));
            break;
    }
    // An amp of exactly 1 skips the in-place multiplication.
    if (band.amp != 1.0 &&
        (status = QZ_ImMultSc(to.data, band.amp, to.hgh, to.wid, to.type, to.data)) != 0) {
        return fail(kRoutine, status, "Amp failed for band[%d]", k);
    }
    // The flag is set only after every step has succeeded, so a failed band stays invalid and the
    // next call repeats it.
    to.valid = 1;
    return vrk::qz::kSuccess;
}

// The scratch image of one band's W pass: the largest band in 16 bits.
bool allocateScratch(const QZ_MBands& in, AlignedArray<int16_t>& scratch) {
    // A header size of zero or below counts as 1, so the allocation is never empty.
    return scratch.allocate(static_cast<size_t>(in.hgh > 0 ? in.hgh : 1) *
                            (in.wid > 0 ? in.wid : 1));
}

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_MBandsInit(QZ_MBands* bands) {
    // Every slot starts with a null buffer and a cleared flag, which QZ_MBandsAlloc relies on when
    // it compares and frees slot.data.
    std::memset(static_cast<void*>(bands), 0, sizeof(*bands));
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBandsDestroy(QZ_MBands* bands) {
    // Header fields are kept. A second call frees only null pointers, which free ignores.
    for (QZ_MBandSlot& slot : bands->slots) {
        std::free(slot.data);
        slot.data = nullptr;
        slot.valid = 0;
    }
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBandsInvalidateBand(QZ_MBands* bands, int32_t k) {
    if (k < 0 || k >= kMaxBands) {
        return vrk::qz::kOutOfRange;
    }
    // The buffer stays allocated so that QZ_MBandsAlloc can reuse it.
    bands->slots[k].valid = 0;
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBandsInvalidateAll(QZ_MBands* bands) {
    for (QZ_MBandSlot& slot : bands->slots) {
        slot.valid = 0;
    }
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBandsIsBandValid(const QZ_MBands* bands, int32_t k) {
    return k >= 0 && k < kMaxBands ? bands->slots[k].valid : 0;
}

QZRESTORE_EXPORT int32_t QZ_MBandsIsAllValid(const QZ_MBands* bands) {
    if (bands->slots[0].valid == 0) {
        return 0;
    }
    // The bound checks keep a damaged header from indexing outside slots.
    for (int32_t k = bands->first + 1; k <= bands->last && k < kMaxBands; ++k) {
        if (k >= 0 && bands->slots[k].valid == 0) {
            return 0;
        }
    }
    return 1;
}

QZRESTORE_EXPORT void QZ_MBGetDisplayRange(const QZ_MBEnhPar* set, int32_t hgh, int32_t wid,
                                           double resolution, double* lo, double* hi) {
    // Sizes are narrowed to 16 bits as in QZ_MBEnhDecomposeBands, so both compute the same coarse
    // limit.
    hgh = static_cast<int16_t>(hgh);
    wid = static_cast<int16_t>(wid);
    // lo is the smaller of the coarse limit and the first band's limit. hi is the larger of the
    // resolution and the second-to-last band's limit.
    const double coarse = resolution * 50.0 / (hgh < wid ? hgh : wid);
    *lo = coarse < set->bands[0].limit ? coarse : set->bands[0].limit;
    *hi = resolution;
    if (set->bandCount >= 2 && set->bandCount <= kMaxBands &&
        set->bands[set->bandCount - 2].limit > *hi) {
        *hi = set->bands[set->bandCount - 2].limit;
    }
}

QZRESTORE_EXPORT int32_t QZ_MBEnhDecomposeBands(const void* src, int32_t type, int32_t hgh,
                                                int32_t wid, double resolution,
                                                const QZ_MBEnhPar* set, QZ_MBands* bands) {
    const vrk::qz::EnhancementRun claim("QZ_MBEnhDecomposeBands");
    // A refused claim returns its status before anything is touched.
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    constexpr const char* kRoutine = "QZ_MBEnhDecomposeBands";
    hgh = static_cast<int16_t>(hgh);
    wid = static_cast<int16_t>(wid);
    // All flags are cleared first, so any failure below leaves no band marked valid.
    QZ_MBandsInvalidateAll(bands);
    if (!vrk::qz::isImageType(type)) {
        return fail(kRoutine, vrk::qz::kInvalidImageFormat, "Invalid image format %d", type);
    }
    if (hgh <= 0 || wid <= 0) {
        return fail(kRoutine, vrk::qz::kInvalidBufferSize, "Invalid image size");
    }
    int32_t status = checkSet(*set, kRoutine);
    BandPlan plan;
    if (status != 0 || (status = QZ_MBBandRange(*set, hgh, wid, resolution, plan, kRoutine)) != 0) {
        return status;
    }
    bands->hgh = hgh;
    bands->wid = wid;
    bands->first = plan.first;
    bands->last = plan.last;
    bands->resolution = resolution;
    bands->coarseLimit = plan.coarseLimit;

    PhasedProgressScope mapper(vrk::qz::bandsProgress(), QZ_MBBandsProgress);
    QZ_MBBandsProgress(plan.last - plan.first + 1, -1);
    // Every failure from here on frees all band buffers in bands.
    const auto failed = [&](int32_t code, const char* format, int32_t k = 0) {
        QZ_MBandsDestroy(bands);
        return fail(kRoutine, code, format, k);
    };
    // The first abort check comes before any band is allocated.
    if (QZ_MBBandsProgress(0, -2) != 0) {
        return failed(vrk::qz::kUserAborted, kAborted, 0);
    }
    const Size coarse = plan.sizes[plan.first];
    if (QZ_MBandsAlloc(*bands, 0, coarse.hgh, coarse.wid, type) != 0) {
        return failed(vrk::qz::kNoMemory, "Failed allocating band[0]");
    }
    for (int32_t k = plan.first + 1; k <= plan.last; ++k) {
        if (QZ_MBandsAlloc(*bands, k, plan.sizes[k].hgh, plan.sizes[k].wid, QZ_IM_EL_SS) != 0) {
            return failed(vrk::qz::kNoMemory, "Failed allocating band[%d]", k);
        }
    }
    // Four float buffers of the full image size are enough for any band, since none is larger.
    const size_t full = static_cast<size_t>(hgh) * wid;
    AlignedArray<float> buffers[4];
    const char* const kBufferFailures[] = {
        "Failed allocating tmp buffer 1", "Failed allocating tmp buffer 2",
        "Failed allocating tmp buffer 3", "Failed allocating tmp buffer 4"};
    for (int32_t i = 0; i < 4; ++i) {
        if (!buffers[i].allocate(full)) {
            return failed(vrk::qz::kNoMemory, kBufferFailures[i]);
        }
    }
    float* x = buffers[0].data();
    float* a = buffers[1].data();
    float* reduced = buffers[2].data();
    float* up = buffers[3].data();
    if ((status = QZ_ImConvert(src, hgh, wid, type, x, QZ_IM_EL_FLT)) != 0) {
        return failed(status, "Failed converting image");
    }
    for (int32_t k = plan.last; k > plan.first; --k) {
        if (QZ_MBBandsProgress(plan.last - k, -2) != 0) {
            return failed(vrk::qz::kUserAborted, kAborted, k);
        }
        const Size big = plan.sizes[k];
        const Size small = plan.sizes[k - 1];
        // sigma scales sigmaFactor by the size ratio of the two bands: 400 rows reduced to 320
        // with a factor of 1 give 1.25.
        const auto sigma = static_cast<float>(big.hgh * set->bands[k].sigmaFactor / small.hgh);
        if ((status = QZ_FiltLimitBand(x, big.hgh, big.wid, QZ_IM_EL_FLT, a, sigma)) != 0) {
            return failed(status, "Failed limiting 1 band[%d]", k);
        }
        if ((status = QZ_FiltResample(a, big.hgh, big.wid, QZ_IM_EL_FLT, reduced, small.hgh,
                                      small.wid)) != 0) {
            return failed(status, "Failed sizing down band[%d]", k);
        }
        if ((status = QZ_FiltResample(reduced, small.hgh, small.wid, QZ_IM_EL_FLT, up, big.hgh,
                                      big.wid)) != 0) {
            return failed(status, "Failed sizing up band[%d]", k);
        }
        if ((status = QZ_FiltLimitBand(up, big.hgh, big.wid, QZ_IM_EL_FLT, a, sigma)) != 0) {
            return failed(status, "Failed limiting 2 band[%d]", k);
        }
        // The detail is the input minus its band-limited, reduced and re-enlarged copy, and it is
        // written over a.
        if ((status = QZ_ImSubtract(x, a, big.hgh, big.wid, QZ_IM_EL_FLT, a)) != 0) {
            return failed(status, "Failed subtracting bands [%d]", k);
        }
        if ((status = QZ_ImConvert(a, big.hgh, big.wid, QZ_IM_EL_FLT, bands->slots[k].data,
                                   QZ_IM_EL_SS)) != 0) {
            return failed(status, "Failed converting band[%d]", k);
        }
        bands->slots[k].valid = 1;
        // The reduced image becomes the next step's input, and the old input's buffer takes the
        // next reduction. After the loop, x holds the coarsest image at sizes[first], or the
        // converted source itself when first equals last.
        std::swap(x, reduced);
    }
    double mean = 0.0;
    if ((status = QZ_ImMean(x, coarse.hgh, coarse.wid, QZ_IM_EL_FLT, &mean)) != 0) {
        return failed(status, "Failed calculating mean for band 0");
    }
    // The mean is stored divided by meanFullScale(type); QZ_MBEnhFilterOneBand later puts it into
    // band 0's W filter.
    bands->mean = mean / vrk::qz::meanFullScale(type);
    if ((status = QZ_ImConvert(x, coarse.hgh, coarse.wid, QZ_IM_EL_FLT, bands->slots[0].data,
                               type)) != 0) {
        return failed(status, "Failed converting band[0]");
    }
    // Slot 0 is marked valid only once all detail bands are done, and QZ_MBandsIsAllValid checks
    // slot 0 first.
    bands->slots[0].valid = 1;
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBEnhFilterBands(const QZ_MBands* in, QZ_MBEnhPar* set,
                                             QZ_MBands* out) {
    const vrk::qz::EnhancementRun claim("QZ_MBEnhFilterBands");
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    constexpr const char* kRoutine = "QZ_MBEnhFilterBands";
    // When every band in out is already valid, nothing is checked or filtered.
    if (QZ_MBandsIsAllValid(out) != 0) {
        return vrk::qz::kSuccess;
    }
    int32_t status = checkSet(*set, kRoutine);
    if (status != 0) {
        return status;
    }
    PhasedProgressScope mapper(vrk::qz::bandsProgress(), QZ_MBBandsProgress);
    QZ_MBBandsProgress(in->last - in->first + 1, -1);
    AlignedArray<int16_t> scratch;
    if (!allocateScratch(*in, scratch)) {
        return fail(kRoutine, vrk::qz::kNoMemory, "Failed allocating tmp bufer 1");
    }
    // out gets in's first and last, so QZ_MBandsIsAllValid and the range check in
    // QZ_MBEnhFilterOneBand both see the same bands.
    copyHeader(*in, *out);
    int32_t step = 0;
    // Detail bands are filtered from the finest down, then band 0 last. Bands already valid in out
    // are skipped, so a call made after an abort continues where it stopped.
    for (int32_t k = in->last; k > in->first; --k) {
        if (QZ_MBBandsProgress(step++, -2) != 0) {
            return fail(kRoutine, vrk::qz::kUserAborted, kAborted, k);
        }
        if ((status = QZ_MBEnhFilterOneBand(*in, *set, *out, k, scratch.data())) != 0) {
            return fail(kRoutine, status, "Failed filtering band[%d]", k);
        }
    }
    if (QZ_MBBandsProgress(step, -2) != 0) {
        return fail(kRoutine, vrk::qz::kUserAborted, kAborted, 0);
    }
    if ((status = QZ_MBEnhFilterOneBand(*in, *set, *out, 0, scratch.data())) != 0) {
        return fail(kRoutine, status, "Failed filtering band[0]");
    }
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBEnhFilterBand(const QZ_MBands* in, QZ_MBEnhPar* set, QZ_MBands* out,
                                            int32_t k) {
    const vrk::qz::EnhancementRun claim("QZ_MBEnhFilterBand");
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    constexpr const char* kRoutine = "QZ_MBEnhFilterBand";
    int32_t status = checkSet(*set, kRoutine);
    if (status != 0) {
        return status;
    }
    AlignedArray<int16_t> scratch;
    if (!allocateScratch(*in, scratch)) {
        return fail(kRoutine, vrk::qz::kNoMemory, "Failed allocating tmp bufer 1");
    }
    copyHeader(*in, *out);
    // Clearing the flag makes QZ_MBEnhFilterOneBand refilter band k even when it was done; an
    // out-of-range k fails here.
    if ((status = QZ_MBandsInvalidateBand(out, k)) != 0) {
        return fail(kRoutine, status, "Invalid input buffer for band %d", k);
    }
    return QZ_MBEnhFilterOneBand(*in, *set, *out, k, scratch.data());
}

QZRESTORE_EXPORT int32_t QZ_MBEnhReconstructBands(const QZ_MBands* out, const QZ_MBEnhPar* set,
                                                  void* dst) {
    const vrk::qz::EnhancementRun claim("QZ_MBEnhReconstructBands");
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    constexpr const char* kRoutine = "QZ_MBEnhReconstructBands";
    int32_t status = checkSet(*set, kRoutine);
    if (status != 0) {
        return status;
    }
    // The header must name a sane band range with slot 0 and every detail slot marked valid.
    if (out->first < 0 || out->last >= kMaxBands || out->first > out->last ||
        QZ_MBandsIsAllValid(out) == 0) {
        return fail(kRoutine, vrk::qz::kInvalidBuffer, "Invalid input buffer for band %d",
                    out->first);
    }
    // Each detail band must be 16-bit, as decomposition writes it, and no larger than the header's
    // image, so that it fits the full-size float buffers.
    for (int32_t k = out->first + 1; k <= out->last; ++k) {
        if (!slotUsable(*out, k) || out->slots[k].type != QZ_IM_EL_SS ||
            static_cast<int64_t>(out->slots[k].hgh) * out->slots[k].wid >
                static_cast<int64_t>(out->hgh) * out->wid) {
            return fail(kRoutine, vrk::qz::kInvalidBuffer, "Invalid input buffer for band %d", k);
        }
    }
    const QZ_MBandSlot& coarse = out->slots[0];
    if (!slotUsable(*out, 0) ||
        static_cast<int64_t>(coarse.hgh) * coarse.wid > static_cast<int64_t>(out->hgh) * out->wid) {
        return fail(kRoutine, vrk::qz::kInvalidBuffer, "Invalid input buffer for band %d", 0);
    }
    PhasedProgressScope mapper(vrk::qz::bandsProgress(), QZ_MBBandsProgress);
    QZ_MBBandsProgress(out->last - out->first + 1, -1);
    // This abort check comes before the buffers are allocated, which is why the step count below
    // starts at 1.
    if (QZ_MBBandsProgress(0, -2) != 0) {
        return fail(kRoutine, vrk::qz::kUserAborted, kAborted, 0);
    }
    const size_t full = static_cast<size_t>(out->hgh) * out->wid;
    AlignedArray<float> y, low, detail;
    if (!y.allocate(full)) {
        return fail(kRoutine, vrk::qz::kNoMemory, "Failed allocating tmp bufer 1");
    }
    if (!low.allocate(full)) {
        return fail(kRoutine, vrk::qz::kNoMemory, "Failed allocating tmp bufer 2");
    }
    if (!detail.allocate(full)) {
        return fail(kRoutine, vrk::qz::kNoMemory, "Failed allocating tmp bufer 3");
    }
    float* current = y.data();
    float* limited = low.data();
    if ((status = QZ_ImConvert(coarse.data, coarse.hgh, coarse.wid, coarse.type, current,
                               QZ_IM_EL_FLT)) != 0) {
        return fail(kRoutine, status, "Failed converting buffer[0]");
    }
    Size size{coarse.hgh, coarse.wid};
    int32_t step = 1;
    // Working from coarse to fine, each step enlarges current to band k's size, band-limits it,
    // and adds band k's detail, undoing one decomposition step.
    for (int32_t k = out->first + 1; k <= out->last; ++k) {
        if (QZ_MBBandsProgress(step++, -2) != 0) {
            return fail(kRoutine, vrk::qz::kUserAborted, kAborted, k);
        }
        const QZ_MBandSlot& slot = out->slots[k];
        if ((status = QZ_FiltResample(current, size.hgh, size.wid, QZ_IM_EL_FLT, detail.data(),
                                      slot.hgh, slot.wid)) != 0) {
            return fail(kRoutine, status, "Failed sizing up band[%d]", k);
        }
        // This uses the same ratio as decomposition, the larger band height over the smaller, so
        // both passes use the same sigma.
        const auto sigma = static_cast<float>(slot.hgh * set->bands[k].sigmaFactor / size.hgh);
        if ((status = QZ_FiltLimitBand(detail.data(), slot.hgh, slot.wid, QZ_IM_EL_FLT, limited,
                                       sigma)) != 0) {
            return fail(kRoutine, status, "Failed limiting band[%d]", k);
        }
        // The enlarged copy in detail is no longer needed once limited holds its band-limited
        // form, so the detail band is converted over it.
        if ((status = QZ_ImConvert(slot.data, slot.hgh, slot.wid, slot.type, detail.data(),
                                   QZ_IM_EL_FLT)) != 0) {
            return fail(kRoutine, status, "Failed converting buffer[%d]", k);
        }
        // The sum goes into current, whose old contents were read only by the resampling above.
        if ((status = QZ_ImAdd(detail.data(), limited, slot.hgh, slot.wid, QZ_IM_EL_FLT,
                               current)) != 0) {
            return fail(kRoutine, status, "Failed adding band[%d]", k);
        }
        size = Size{slot.hgh, slot.wid};
    }
    // The finest band must match the header size. This check comes before dst is written, so on
    // failure dst stays as it was.
    if (size.hgh != out->hgh || size.wid != out->wid) {
        return fail(kRoutine, vrk::qz::kInvalidBuffer, "Invalid input buffer for band %d",
                    out->last);
    }
    // The output takes the type of slot 0, which is the source type stored by decomposition.
    if ((status = QZ_ImConvert(current, out->hgh, out->wid, QZ_IM_EL_FLT, dst, coarse.type)) != 0) {
        return fail(kRoutine, status, "Failed converting image");
    }
    return vrk::qz::kSuccess;
}

QZRESTORE_EXPORT int32_t QZ_MBEnhancement(const void* src, int32_t type, int32_t hgh, int32_t wid,
                                          double resolution, QZ_MBEnhPar* set, void* dst) {
    const vrk::qz::EnhancementRun claim("QZ_MBEnhancement");
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    constexpr const char* kRoutine = "QZ_MBEnhancement";
    // Both records are initialised on entry and destroyed on every return, so no path leaks band
    // buffers.
    struct Records {
        QZ_MBands decomposed;
        QZ_MBands filtered;
        Records() {
            QZ_MBandsInit(&decomposed);
            QZ_MBandsInit(&filtered);
        }
        ~Records() {
            QZ_MBandsDestroy(&decomposed);
            QZ_MBandsDestroy(&filtered);
        }
    } records;
    PhasedProgressScope mapper(vrk::qz::enhancementProgress(), QZ_MBEnhancementProgress);
    QZ_MBEnhancementProgress(0, -1);
    int32_t status =
        QZ_MBEnhDecomposeBands(src, type, hgh, wid, resolution, set, &records.decomposed);
    if (status != 0) {
        return fail(kRoutine, status, "Failed decomposing image [MBEnh]");
    }
    QZ_MBEnhancementProgress(0, -2);
    if ((status = QZ_MBEnhFilterBands(&records.decomposed, set, &records.filtered)) != 0) {
        return fail(kRoutine, status, "Failed filtering image [MBEnh]");
    }
    // The decomposed bands are freed before reconstruction allocates its own buffers. The
    // destructor's second destroy then finds nothing to free.
    QZ_MBandsDestroy(&records.decomposed);
    QZ_MBEnhancementProgress(0, -3);
    if ((status = QZ_MBEnhReconstructBands(&records.filtered, set, dst)) != 0) {
        return fail(kRoutine, status, "Failed reconstructing image [MBEnh]");
    }
    return vrk::qz::kSuccess;
}

}  // extern "C"
