#include "MultiBandProgress.h"

namespace {

std::atomic<QZ_ProgressCallback> g_enhancementSaved{nullptr};
std::atomic<int32_t> g_enhancementPhase{0};
std::atomic<QZ_ProgressCallback> g_bandsSaved{nullptr};
std::atomic<int32_t> g_bandCount{1};
std::atomic<int32_t> g_band{0};
std::atomic<QZ_ProgressCallback> g_filterSaved{nullptr};
std::atomic<int32_t> g_filterPhase{0};

}  // namespace

extern "C" {

int32_t QZ_MBEnhancementProgress(int32_t done, int32_t total) {
    const QZ_ProgressCallback saved = g_enhancementSaved.load();
    if (saved == nullptr) {
        return 0;
    }
    if (total >= -3 && total <= -1) {
        g_enhancementPhase = -total;
        return 0;
    }
    if (total <= 0) {
        return 0;
    }
    switch (g_enhancementPhase.load()) {
        case 1:
            return saved(done * 50 / total, 180);
        case 2:
            return saved(done * 80 / total + 50, 180);
        case 3:
            return saved(done * 50 / total + 130, 180);
        default:
            return 0;
    }
}

int32_t QZ_MBBandsProgress(int32_t done, int32_t total) {
    const QZ_ProgressCallback saved = g_bandsSaved.load();
    if (saved == nullptr) {
        return 0;
    }
    if (total == -1) {
        g_bandCount = done > 0 ? done : 1;
        return 0;
    }
    const int32_t all = 50 * g_bandCount.load();
    if (total == -2) {
        g_band = done;
        return saved(50 * done, all);
    }
    if (total <= 0) {
        return 0;
    }
    return saved(50 * g_band.load() + done * 50 / total, all);
}

int32_t QZ_MBFilterBandProgress(int32_t done, int32_t total) {
    const QZ_ProgressCallback saved = g_filterSaved.load();
    if (saved == nullptr) {
        return 0;
    }
    if (total == -1 || total == -2) {
        g_filterPhase = -total;
        return 0;
    }
    if (total <= 0) {
        return 0;
    }
    switch (g_filterPhase.load()) {
        case 1:
            return saved(done * 50 / total, 130);
        case 2:
            return saved(done * 80 / total + 50, 130);
        default:
            return 0;
    }
}

}  // extern "C"

namespace vrk::qz {

MapperScope::MapperScope(QZ_ProgressCallback mapper, std::atomic<QZ_ProgressCallback>& saved)
    : m_saved(saved), m_replaced(QZ_SetupProgressCallback(mapper)), m_savedBefore(saved.load()) {
    m_saved = m_replaced;
}

MapperScope::~MapperScope() {
    QZ_SetupProgressCallback(m_replaced);
    m_saved = m_savedBefore;
}

std::atomic<QZ_ProgressCallback>& enhancementProgressSaved() {
    return g_enhancementSaved;
}
std::atomic<QZ_ProgressCallback>& bandsProgressSaved() {
    return g_bandsSaved;
}
std::atomic<QZ_ProgressCallback>& filterBandProgressSaved() {
    return g_filterSaved;
}

}  // namespace vrk::qz
