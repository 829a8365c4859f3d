/*
 * Keeps the conversion state behind one mutex. build first discards the old table, plan, line
 * pairs and ready flag, then rebuilds them, and only a complete success records the frame shape
 * and sets ready. convert runs the chosen output-order kernel over the plan. convertWithThreshold
 * runs the table-order threshold form with the separable weights. Both refuse while the engine is
 * not ready. The mutex also serialises use of the single line-pair buffer, which every kernel call
 * overwrites.
 */
#include "ScanConverterEngine.h"

#include <vrk_utils/OsUtilities.h>
#include <vrk_utils/ScopedOsMutex.h>

#include <new>

#include "ConversionKernels.h"
#include "LookupTableBuilder.h"

namespace vrk::scanconv {

ScanConverterEngine::ScanConverterEngine() : m_mutex(OsUtilities::mtx_create()) {}

ScanConverterEngine::~ScanConverterEngine() {
    if (m_mutex != nullptr)
        OsUtilities::mtx_close(m_mutex);
}

bool ScanConverterEngine::build(const ScanParameters& parameters) {
    ScopedOsMutex hold(m_mutex);
    if (!hold.held())
        return false;
    // Cleared before anything can fail, so every early return below leaves the engine not ready
    // and without a table; convert checks both.
    m_ready = false;
    m_lookupTable.clear();
    m_lookupTable.shrink_to_fit();
    m_plan = ConversionPlan{};
    m_linePairs = std::vector<uint8_t>{};
    buildWeightTable(&m_weights, false);
    buildWeightTable(&m_separableWeights, true);
    if (!buildLookupTable(parameters, m_lookupTable))
        return false;
    try {
        if (!buildConversionPlan(m_lookupTable, parameters.samplesPerLine, parameters.lines,
                                 int64_t{parameters.outputWidth} * parameters.outputHeight,
                                 m_plan)) {
            m_lookupTable.clear();
            return false;
        }
        m_linePairs.resize(
            static_cast<size_t>(linePairBytes(parameters.samplesPerLine, parameters.lines)));
        m_kernel =
            fastestPlanKernel(m_plan, parameters.samplesPerLine, parameters.lines, m_weights);
    } catch (const std::bad_alloc&) {
        m_lookupTable.clear();
        m_plan = ConversionPlan{};
        m_linePairs = std::vector<uint8_t>{};
        return false;
    }
    m_samplesPerLine = parameters.samplesPerLine;
    m_lines = parameters.lines;
    m_ready = true;
    return true;
}

bool ScanConverterEngine::convert(const uint8_t* input, uint8_t* output) {
    if (input == nullptr || output == nullptr)
        return false;
    ScopedOsMutex hold(m_mutex);
    if (!hold.held() || !m_ready || m_lookupTable.empty())
        return false;
    // The job carries the shape recorded at build. The input must hold that many bytes, which
    // convert has no way to check.
    m_kernel({&m_plan, m_samplesPerLine, m_lines, input, output, &m_weights, m_linePairs.data()});
    return true;
}

bool ScanConverterEngine::convertWithThreshold(const uint8_t* input, uint8_t* output,
                                               int samplesPerLine, int lines, int threshold) {
    if (input == nullptr || output == nullptr)
        return false;
    ScopedOsMutex hold(m_mutex);
    if (!hold.held() || !m_ready || m_lookupTable.empty())
        return false;
    // Both dimensions must equal the build's. The threshold form is then given the recorded
    // values, not the caller's.
    if (samplesPerLine != m_samplesPerLine || lines != m_lines)
        return false;
    convertFrameThreshold({m_lookupTable.data(), m_lookupTable.size(), m_samplesPerLine, m_lines,
                           input, output, &m_separableWeights},
                          static_cast<uint8_t>(threshold & 0xFF));
    return true;
}

}  // namespace vrk::scanconv
