#include "EnhFigures.h"

#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

namespace vrk::qz {
namespace {

constexpr int32_t kPassThrough = 2;    // NOP pre-enhancement
constexpr int32_t kMagnitudeOnly = 3;  // NAG pre-enhancement

// A name field as a terminated text: it ends at the field's end when the
// field has no terminator.
struct FieldName {
    explicit FieldName(const char (&field)[16]) { std::memcpy(text, field, sizeof field); }
    char text[17] = {};
};

bool usable(float figure) {
    return figure >= 0.0f;
}

}  // namespace

int32_t enhFigures(const EnhPartIIArgs& args, const char* routine, bool fuse, EnhFigures& f) {
    const fusebandPars& band = *args.band;
    const FieldName pre(band.preFilter);
    const FieldName enh(band.enhFilter);
    const int32_t e = args.tile->type == QZ_IM_EL_US ? 2 : 1;
    f.nfPre = static_cast<float>(QZ_GetNF(pre.text, 0, 1));
    const float fsPre = static_cast<float>(QZ_GetFiltScale(pre.text, 0, 1));
    f.nfEnh = static_cast<float>(QZ_GetNF(enh.text, 0, e));
    bool enhUsable = usable(f.nfEnh);
    for (uint16_t k = 0; k < 4; ++k) {
        f.fs[k] = static_cast<float>(QZ_GetFiltScale(enh.text, k, e));
        enhUsable = enhUsable && usable(f.fs[k]);
    }
    if (!enhUsable) {
        QZ_LogMessage(routine, "Failed getting filter information");
        return kFilterInfoFailed;
    }
    f.fsMag = fsPre;
    f.fsVec = fsPre;
    const int32_t preCode = args.plan->preCode;
    const float fsAver1 = static_cast<float>(QZ_GetFiltScale("aver1", 0, 1));
    const float nfAver1 = static_cast<float>(QZ_GetNF("aver1", 0, 1));
    // Planes passed through are the orientation planes times 128, which is
    // what the identity averaging set gives: they are read on its scale by
    // every form, not on that of the set the band names and nothing used.
    if (preCode == kPassThrough) {
        f.fsMag = fsAver1;
    }
    if (fuse) {
        if (preCode == kPassThrough || preCode == kMagnitudeOnly) {
            // Passed-through planes carry the orientation planes times 128;
            // this scale puts them on the averaged planes' footing.
            float x = 1.0f;
            if (band.prePar[2] != 0.0f) {
                x = band.prePar[2];
            } else if (band.oriPar[3] != 0.0f) {
                x = band.oriPar[3];
            }
            f.fsVec = fsAver1 * nfAver1 * x / f.nfPre;
        }
    }
    if (preCode == kPassThrough) {
        f.nfPre = nfAver1;
    }
    if (!usable(f.fsMag) || !usable(f.nfPre)) {
        QZ_LogMessage(routine, "Failed getting preenhance filter information");
        return kFilterInfoFailed;
    }
    return kSuccess;
}

EnhResponses::EnhResponses(const QZ_ImageBuffer& results, bool planar)
    : m_results(results),
      m_planar(planar),
      m_rowValues(results.maxX - results.minX + 1),
      m_planeValues(static_cast<int64_t>(results.maxY - results.minY + 1) * m_rowValues) {}

const int32_t* EnhResponses::address(int32_t row, int32_t col, int32_t k) const {
    if (!m_planar) {
        return &m_results.slx4[row][col][k];
    }
    const int32_t* base = &m_results.slx4[m_results.minY][m_results.minX][0];
    return base + k * m_planeValues + static_cast<int64_t>(row - m_results.minY) * m_rowValues +
           (col - m_results.minX);
}

bool enhRectangleFits(const EnhPartIIArgs& args) {
    if (args.firstRow > args.lastRow || args.firstCol > args.lastCol) {
        return true;
    }
    auto inside = [&](const QZ_ImageBuffer& b) {
        return args.firstRow >= b.minY && args.lastRow <= b.maxY && args.firstCol >= b.minX &&
               args.lastCol <= b.maxX;
    };
    const QZ_ImageBuffer& tile = *args.tile;
    const QZ_ImageBuffer& results = *args.results;
    const QZ_ImageBuffer& output = *args.output;
    bool fits = (tile.type == QZ_IM_EL_US || tile.type == QZ_IM_EL_SS) && inside(tile) &&
                results.type == QZ_IM_EL_SLX4 && inside(results) &&
                results.physRows == results.maxY - results.minY + 1 &&
                (output.type == QZ_IM_EL_US || output.type == QZ_IM_EL_SS) && inside(output);
    for (const QZ_ImageBuffer* plane : args.pre) {
        fits = fits && plane->type == QZ_IM_EL_SL && inside(*plane);
    }
    return fits;
}

}  // namespace vrk::qz
