#pragma once

#include <cstdint>
#include <vector>

#include "ConversionPlan.h"
#include "PlanKernels.h"
#include "ScanParameters.h"
#include "WeightTable.h"

namespace vrk::scanconv {

// The one scan converter of a process: the lookup table, its output-order
// plan with the kernel that runs it fastest here, the weight tables and the
// mutex that keeps a conversion from seeing a table being rebuilt.
class ScanConverterEngine {
  public:
    ScanConverterEngine();
    virtual ~ScanConverterEngine();
    ScanConverterEngine(const ScanConverterEngine&) = delete;
    ScanConverterEngine& operator=(const ScanConverterEngine&) = delete;

    // Rebuilds the weight and lookup tables. On failure the engine is left
    // without a table and not ready.
    bool build(const ScanParameters& parameters);

    // Converts one frame of the shape given to the last successful build.
    bool convert(const uint8_t* input, uint8_t* output);

    // The 16-bit conversion with a threshold (its low byte). The frame
    // shape must be the one the table was built for.
    bool convertWithThreshold(const uint8_t* input, uint8_t* output, int samplesPerLine, int lines,
                              int threshold);

    bool ready() const { return m_ready; }
    const std::vector<uint32_t>& lookupTable() const { return m_lookupTable; }
    const WeightTable& weightTable() const { return m_weights; }

  private:
    void* m_mutex;
    WeightTable m_weights{};
    WeightTable m_separableWeights{};
    std::vector<uint32_t> m_lookupTable;
    ConversionPlan m_plan;
    std::vector<uint8_t> m_linePairs;
    PlanKernel m_kernel = &convertPlanSse2;
    bool m_ready = false;
    int64_t m_samplesPerLine = 0;
    int64_t m_lines = 0;
};

}  // namespace vrk::scanconv
