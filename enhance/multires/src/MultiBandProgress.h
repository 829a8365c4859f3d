#pragma once

#include <qzrestore/QzCallbacks.h>

#include <atomic>
#include <cstdint>

// The progress mappers of the multi-band enhancement. Each forwards to the
// callback it replaced and does nothing when there was none.
extern "C" {
// Phases -1, -2, -3 (decompose, filter, rebuild) onto 180 steps.
int32_t QZ_MBEnhancementProgress(int32_t done, int32_t total);
// (n, -1) announces n bands, (k, -2) starts band k; 50 steps a band.
int32_t QZ_MBBandsProgress(int32_t done, int32_t total);
// Phases -1, -2 (W, then Std) of one band onto 130 steps.
int32_t QZ_MBFilterBandProgress(int32_t done, int32_t total);
}

namespace vrk::qz {

// Installs a mapper for the scope's lifetime; the replaced callback goes
// back on every way out.
class MapperScope {
  public:
    MapperScope(QZ_ProgressCallback mapper, std::atomic<QZ_ProgressCallback>& saved);
    MapperScope(const MapperScope&) = delete;
    MapperScope& operator=(const MapperScope&) = delete;
    ~MapperScope();

  private:
    std::atomic<QZ_ProgressCallback>& m_saved;
    QZ_ProgressCallback m_replaced;
    QZ_ProgressCallback m_savedBefore;
};

std::atomic<QZ_ProgressCallback>& enhancementProgressSaved();
std::atomic<QZ_ProgressCallback>& bandsProgressSaved();
std::atomic<QZ_ProgressCallback>& filterBandProgressSaved();

}  // namespace vrk::qz
