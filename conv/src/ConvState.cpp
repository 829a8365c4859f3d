#include "ConvState.h"

namespace {
ConvLibraryState g_state;
}  // namespace

ConvLibraryState& convState() {
    return g_state;
}

int32_t Conv_set_error(int32_t code, const char* routine, const char* text) {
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

void updateSimdAvailable() {
    g_state.simdCeiling = vrk::ceilingOfProcessorType(g_state.processorMode);
    g_state.simdAvailable = convSimdLevel() != vrk::SimdLevel::Scalar;
}

vrk::SimdLevel convSimdLevel() {
    return vrk::simdLevel(g_state.simdCeiling);
}

}  // namespace vrk::conv
