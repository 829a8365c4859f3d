#include "ConvState.h"

namespace {
ConvLibraryState g_state;
}  // namespace

ConvLibraryState& convState() {
    return g_state;
}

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

std::mutex& controlLock() {
    static std::mutex lock;
    return lock;
}

void updateSimdAvailable() {
    const std::lock_guard<std::mutex> guard(controlLock());
    g_state.simdCeiling = vrk::ceilingOfProcessorType(g_state.processorMode);
    g_state.simdAvailable = vrk::simdLevel(g_state.simdCeiling) != vrk::SimdLevel::Scalar;
}

vrk::SimdLevel convSimdLevel() {
    const std::lock_guard<std::mutex> guard(controlLock());
    return vrk::simdLevel(g_state.simdCeiling);
}

bool simdAvailable() {
    const std::lock_guard<std::mutex> guard(controlLock());
    return g_state.simdAvailable;
}

ConvGroupMode groupMode(int32_t group) {
    const std::lock_guard<std::mutex> guard(controlLock());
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

}  // namespace vrk::conv
