/*
 * Keeps the single library state and the mutex that guards its switches, and records errors and
 * resets the session. The switches (path modes, per-group modes and the SIMD decision) are set
 * live. beginHold and endHold open and close nested holds that each snapshot them, up to kMaxHolds
 * slots. While any hold is open, switchesInEffect and convSimdLevel answer from the innermost
 * snapshot; otherwise they read the live values. Every beginHold must be matched by one endHold,
 * because the hold count alone picks the slot.
 */
#include "ConvState.h"

#include <algorithm>
#include <iterator>

namespace {
// One instance for the whole process, shared by the session and all switches.
ConvLibraryState g_state;
}  // namespace

ConvLibraryState& convState() {
    return g_state;
}

// Only the pointers are stored, so routine and text must outlive any later Conv_err_info read. The
// callers shown pass string literals.
int32_t Conv_set_error(int32_t code, const char* routine, const char* text) {
    const std::lock_guard<std::mutex> guard(vrk::conv::controlLock());
    g_state.error.code = code;
    g_state.error.routine = routine;
    g_state.error.text = text;
    return 0;
}

void Conv_reset_session() {
    g_state.session.imageLoaded = false;
    g_state.session.delivered = false;
    // Results written into the client's area are the client's now; once the
    // delivered flag is down, a copy-out must not read that area again.
    if (!g_state.session.ownsOutputs) {
        for (int32_t i = 0; i < kMaxFilters; ++i) {
            g_state.session.outputs[i] = nullptr;
            g_state.session.readPositions[i] = nullptr;
        }
        g_state.session.outputCount = 0;
    }
}

namespace vrk::conv {

// A function-local static is built on first use, so it exists before any caller in another file
// locks it.
std::mutex& controlLock() {
    static std::mutex lock;
    return lock;
}

namespace {

constexpr int32_t kTileStepIntegerPath = 32;
constexpr int32_t kTileStepFloatPath = 8;

// The switches as last set; the caller holds the control lock.
Switches liveSwitches() {
    Switches switches;
    switches.path = {g_state.pmaConvMode, g_state.pmaPmkMode};
    std::copy(std::begin(g_state.groups), std::end(g_state.groups), switches.groups);
    switches.simdAvailable = g_state.simdAvailable;
    // The level is derived again from the stored ceiling for each snapshot.
    switches.simdLevel = vrk::simdLevel(g_state.simdCeiling);
    return switches;
}

// The switches of the innermost hold that has its own; the caller holds the
// control lock, and a hold lives.
Switches& innermostHold() {
    // Needs holds > 0. Holds deeper than kMaxHolds share the last slot; for example, with
    // kMaxHolds 4 and 6 holds open, slot 3 is used.
    return g_state.held[std::min(g_state.holds, kMaxHolds) - 1];
}

}  // namespace

void updateSimdAvailable(bool forSetUp) {
    const std::lock_guard<std::mutex> guard(controlLock());
    // processorMode is the value that Conv_err_info code 25 stores.
    g_state.simdCeiling = vrk::ceilingOfProcessorType(g_state.processorMode);
    g_state.simdAvailable = vrk::simdLevel(g_state.simdCeiling) != vrk::SimdLevel::Scalar;
    // Only a set-up call pushes the new decision into the running hold. Conv_open passes false and
    // leaves it alone.
    if (forSetUp && g_state.holds > 0) {
        Switches& held = innermostHold();
        held.simdAvailable = g_state.simdAvailable;
        held.simdLevel = vrk::simdLevel(g_state.simdCeiling);
    }
}

vrk::SimdLevel convSimdLevel() {
    const std::lock_guard<std::mutex> guard(controlLock());
    return g_state.holds > 0 ? innermostHold().simdLevel : vrk::simdLevel(g_state.simdCeiling);
}

Switches switchesInEffect() {
    const std::lock_guard<std::mutex> guard(controlLock());
    return g_state.holds > 0 ? innermostHold() : liveSwitches();
}

ConvGroupMode groupMode(int32_t group) {
    const std::lock_guard<std::mutex> guard(controlLock());
    // The group index is used as given, so callers must keep it below kGroupCount.
    return g_state.groups[group];
}

void storeSetShape(const SetShape& shape) {
    const std::lock_guard<std::mutex> guard(controlLock());
    g_state.threeDirections = shape.threeDirections;
    g_state.hpSet = shape.hpSet;
    g_state.hpThreeDirections = shape.hpThreeDirections;
}

PathModes pathModes() {
    const std::lock_guard<std::mutex> guard(controlLock());
    return {g_state.pmaConvMode, g_state.pmaPmkMode};
}

void clearPathModes() {
    const std::lock_guard<std::mutex> guard(controlLock());
    g_state.pmaConvMode = false;
    g_state.pmaPmkMode = false;
}

void setIntegerPathMode() {
    const std::lock_guard<std::mutex> guard(controlLock());
    g_state.pmaConvMode = true;
}

void setPrescaledAveragingMode() {
    const std::lock_guard<std::mutex> guard(controlLock());
    g_state.pmaPmkMode = true;
}

int32_t tileStepOf(const PathModes& modes) {
    return modes.integerPath ? kTileStepIntegerPath : kTileStepFloatPath;
}

// One bit (two for the pixel code) per group and field.
void setGroupModes(int32_t modeWord) {
    // Group g reads bit g (float planes), bit 8+g (packing), bits 16+2g and 17+2g (pixel code) and
    // bit 26+g (tiled). For example, 0x04010101 sets group 0 to float planes, packing 1, pixel
    // code 1 and tiled, and clears group 1.
    const auto word = static_cast<uint32_t>(modeWord);
    for (int32_t g = 0; g < kGroupCount; ++g) {
        ConvGroupMode& mode = g_state.groups[g];
        mode.float_planes = ((word >> g) & 1u) != 0;
        mode.packing = static_cast<int32_t>((word >> (8 + g)) & 1u);
        mode.pixel_code = static_cast<int32_t>((word >> (16 + 2 * g)) & 3u);
        mode.tiled = ((word >> (26 + g)) & 1u) != 0;
    }
}

PathModes beginHold(const PathModes* modes, const int32_t* modeWord) {
    const std::lock_guard<std::mutex> guard(controlLock());
    if (modes != nullptr) {
        g_state.pmaConvMode = modes->integerPath;
        g_state.pmaPmkMode = modes->prescaledAveraging;
    }
    if (modeWord != nullptr) {
        setGroupModes(*modeWord);
    }
    // outer is the depth before this hold, capped at kMaxHolds. Past the cap no slot is written,
    // and the deeper hold reuses the last snapshot.
    const int32_t outer = std::min(g_state.holds, kMaxHolds);
    ++g_state.holds;
    if (outer < kMaxHolds) {
        // A hold inside another keeps the outer one's switches, unless it
        // sets its own.
        g_state.held[outer] = (modes != nullptr || modeWord != nullptr || outer == 0)
                                  ? liveSwitches()
                                  : g_state.held[outer - 1];
    }
    // Answers the path modes of the hold now in effect.
    return g_state.held[std::min(g_state.holds, kMaxHolds) - 1].path;
}

void endHold() {
    const std::lock_guard<std::mutex> guard(controlLock());
    // Must match one earlier beginHold. The count alone decides which slot innermostHold reads.
    --g_state.holds;
}

}  // namespace vrk::conv
