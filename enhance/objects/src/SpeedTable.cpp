/*
 * Measures how fast each entry of an object enhances an image, sorts the entries by that frame
 * rate, and turns each FUSE entry's rate into a speed relative to the fastest.
 * QZ_IEObjectSortParameters does the timing through enhanceWithObject into a scratch buffer under
 * change access, then rebuilds the speed table. QZ_IEObjectBuildSpeedTable maps each speed slot to
 * an entry index and sets speedTableValid. QZ_IEObjectSpeedToIndex only reads the table, and only
 * while that flag holds. The table becomes valid only when the entries the build walks are all
 * FUSE sets.
 */
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ElementTypes.h"
#include "EnhancementRun.h"
#include "FreeDeleter.h"
#include "IEObject.h"
#include "ParameterKinds.h"

using vrk::qz::liveObject;

namespace {

// Reinterprets the entry's raw block as a FUSE set; callers check isFuse first.
QZ_FUSEPar& fuseSet(IEObjectEntry& entry) {
    return *reinterpret_cast<QZ_FUSEPar*>(entry.block);
}

bool isFuse(const IEObjectEntry& entry) {
    return vrk::qz::parameterKind(entry.id) == vrk::qz::kKindFUSE;
}

// A speed truncated toward zero, kept within the int range: a NaN reads as
// 0, a speed past the int range as its end.
int32_t truncatedSpeed(float speed) {
    // A NaN speed must not reach the cast below; 99.7 truncates to 99 and -0.5 to 0.
    if (std::isnan(speed)) {
        return 0;
    }
    if (speed >= 2147483647.0f) {
        return 2147483647;
    }
    if (speed <= -2147483648.0f) {
        return -2147483647 - 1;
    }
    return static_cast<int32_t>(speed);
}

// The frame rate of entry index: enhancements are repeated until minSeconds
// have passed on the steady clock or maxRuns were made.
int32_t timeEntry(IEObject& object, const void* src, void* scratch, int32_t type, int16_t hgh,
                  int16_t wid, int32_t min, int32_t max, float minSeconds, int32_t maxRuns,
                  int32_t index, float& rate) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int32_t runs = 0;
    double elapsed = 0.0;
    // A do-while runs at least once even when maxRuns is 0 or minSeconds is 0. The negated
    // comparison also keeps a NaN minSeconds running until maxRuns is reached.
    do {
        const int32_t status =
            vrk::qz::enhanceWithObject(object, src, scratch, type, hgh, wid, min, max, 0, index);
        if (status != vrk::qz::kSuccess) {
            return status;
        }
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (!(elapsed >= minSeconds) && runs < maxRuns);
    // Runs quicker than the clock's step are counted as lasting one step, so
    // the rate stays finite.
    const double step = std::chrono::duration<double>(Clock::duration(1)).count();
    // For example, 20 runs in 0.5 seconds give a rate of 40.
    rate = static_cast<float>(runs / std::max(elapsed, step));
    return vrk::qz::kSuccess;
}

}  // namespace

// The table is zeroed and marked invalid first, and invalidate stops there. Otherwise one cursor
// walks the entries while the slots rise: slot s gets the first entry from the cursor whose
// truncated speed is at least s. With speeds 30, 60 and 100, slots 0 to 30 give 0, slots 31 to 60
// give 1, slots 61 to 100 give 2, and any later slot gives the entry count.
int32_t QZ_IEObjectBuildSpeedTable(IEObject* handle, bool invalidate) {
    IEObject* object = liveObject(handle);
    if (object == nullptr) {
        return vrk::qz::kBadHandle;
    }
    object->speedTable.fill(0);
    object->speedTableValid = false;
    if (invalidate) {
        return vrk::qz::kSuccess;
    }
    const auto count = static_cast<int32_t>(object->entries.size());
    int32_t i = 0;
    for (int32_t s = 0; s < static_cast<int32_t>(object->speedTable.size()); ++s) {
        while (i < count) {
            IEObjectEntry& entry = object->entries[static_cast<size_t>(i)];
            // A non-FUSE entry the cursor reaches has no speed, so the table is zeroed and left
            // invalid.
            if (!isFuse(entry)) {
                object->speedTable.fill(0);
                return vrk::qz::kUnrecognizedParameterFile;
            }
            // The cursor never moves back, so table values never decrease from slot to slot.
            if (s <= truncatedSpeed(fuseSet(entry).speed)) {
                break;
            }
            ++i;
        }
        object->speedTable[static_cast<size_t>(s)] = i;
    }
    object->speedTableValid = true;
    return vrk::qz::kSuccess;
}

// Sorts the inclusive range from first to last ascending by fps; last not above first does
// nothing, as with count 0 giving last -1. std::sort is not stable, so entries with equal rates
// may change order.
void QZ_IEObjectSortEntries(IEObjectEntry* entries, int32_t first, int32_t last) {
    if (last <= first) {
        return;
    }
    std::sort(entries + first, entries + last + 1,
              [](const IEObjectEntry& a, const IEObjectEntry& b) { return a.fps < b.fps; });
}

int32_t QZ_IEObjectSpeedToIndex(IEObject* handle, int32_t speed, int32_t* index) {
    const vrk::qz::ObjectUse use(handle, vrk::qz::ObjectAccess::Read, "QZ_IEObjectSpeedToIndex");
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    if (!object->speedTableValid || speed < 0 ||
        speed >= static_cast<int32_t>(object->speedTable.size())) {
        *index = 0;
        return vrk::qz::kUnrecognizedParameterFile;
    }
    *index = object->speedTable[static_cast<size_t>(speed)];
    return vrk::qz::kSuccess;
}

namespace vrk::qz {

// A rate equal to the maximum gives exactly 100 with no rounding error; 30 against 120 gives 25.
// Printing with "%f" and parsing back rounds the speed to six decimal places.
float fuseSpeed(float rate, float maxRate) {
    const float speed = rate == maxRate ? 100.0f : rate * 100.0f / maxRate;
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(speed));
    return std::strtof(text, nullptr);
}

}  // namespace vrk::qz

// A non-negative index times only that entry and reports its rate, with no sorting and no change
// to speeds. A negative index times every entry, sorts them, sets the FUSE speeds, reports the
// highest rate and rebuilds the speed table.
int32_t QZ_IEObjectSortParameters(IEObject* handle, const void* src, int32_t type, int16_t hgh,
                                  int16_t wid, int32_t min, int32_t max, float minSeconds,
                                  int32_t maxRuns, int32_t index, float* rate) {
    constexpr const char* kRoutine = "QZ_IEObjectSortParameters";
    // Sorting enhances every entry, and moves the entries.
    const vrk::qz::ObjectUse use(handle, vrk::qz::ObjectAccess::Change, kRoutine);
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    if (!vrk::qz::isImageType(type)) {
        return vrk::qz::kInvalidImageFormat;
    }
    // Negative dimensions count as 0, matching the pixel count used inside the enhancement.
    const size_t pixels = static_cast<size_t>(std::max<int16_t>(hgh, 0)) *
                          static_cast<size_t>(std::max<int16_t>(wid, 0));
    const std::unique_ptr<void, vrk::qz::FreeDeleter> scratch(
        std::malloc(std::max<size_t>(pixels * (type == 0 ? 1 : 2), 1)));
    if (!scratch) {
        return vrk::qz::kNoMemory;
    }
    // The index is not checked here: enhanceWithObject refuses one past the count, and the count
    // itself times a plain copy.
    if (index >= 0) {
        // Without a place for the rate the entry is still timed, as every
        // entry is when all are sorted, and its failures reported.
        float measured = 0.0f;
        const int32_t status = timeEntry(*object, src, scratch.get(), type, hgh, wid, min, max,
                                         minSeconds, maxRuns, index, measured);
        if (status == vrk::qz::kSuccess && rate != nullptr) {
            *rate = measured;
        }
        return status;
    }
    std::vector<IEObjectEntry>& entries = object->entries;
    const auto count = static_cast<int32_t>(entries.size());
    for (int32_t i = 0; i < count; ++i) {
        float measured = 0.0f;
        const int32_t status = timeEntry(*object, src, scratch.get(), type, hgh, wid, min, max,
                                         minSeconds, maxRuns, i, measured);
        if (status != vrk::qz::kSuccess) {
            return status;
        }
        entries[static_cast<size_t>(i)].fps = measured;
        std::fprintf(stderr, "QZ_IEObjectSortParameters: index %3d, fps = %.3f\n", i,
                     static_cast<double>(measured));
    }
    // Sorting waits until every entry is timed, because timing addresses entries by their
    // position.
    QZ_IEObjectSortEntries(entries.data(), 0, count - 1);
    // With no entries the maximum stays -1, which is what *rate then receives.
    float maxRate = -1.0f;
    for (const IEObjectEntry& entry : entries) {
        maxRate = std::max(maxRate, entry.fps);
    }
    // Only FUSE sets carry a speed; other entries keep just their fps.
    for (IEObjectEntry& entry : entries) {
        if (isFuse(entry)) {
            fuseSet(entry).speed = vrk::qz::fuseSpeed(entry.fps, maxRate);
        }
    }
    if (rate != nullptr) {
        *rate = maxRate;
    }
    // A list holding other kinds than FUSE leaves the table invalid, which
    // the speed requests then report.
    QZ_IEObjectBuildSpeedTable(handle, false);
    return vrk::qz::kSuccess;
}
