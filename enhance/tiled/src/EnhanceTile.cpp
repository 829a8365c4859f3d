/*
 * Runs one tile worker's whole restore: orientation, then edge replication, then pre-enhancement,
 * then enhancement, and hands the final status to the slot. fillPlan sets the plan's delivery and
 * precision flags before the band parameters are decoded into it. The same plan then passes
 * through every stage, and the enhancement stage writes flags into it. Each stage reads the
 * buffers the stage before it wrote, so the calls must keep this order. QZ_ReplicateOrientEdges
 * fills the part of an edge tile's orientation planes that lies outside the image before
 * pre-enhancement reads them.
 */
#include "EnhanceTile.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstring>

#include "CodePathFlags.h"
#include "EngineStartup.h"
#include "Enhance.h"
#include "FilterNames.h"
#include "FilterPlan.h"
#include "Orientation.h"
#include "PreEnhance.h"

namespace {

constexpr const char* kRoutine = "QZ_EnhanceTile";

// Every tile, one of many as well as a single one, has the library deliver
// its responses plane by plane straight into the slot's result buffers,
// which hold the whole tile's results anyway. Kept in the library's own
// planes, they would be copied out afterwards by the convolver thread while
// the worker holds the convolution lock, which every other worker waits for;
// the stages read both layouts alike.
void fillPlan(QZ_FilterPlan& plan) {
    constexpr int32_t kPlaneByPlane = 3;
    plan.deliverDirect = 1;
    plan.preDeliverDirect = 1;
    plan.planarResults = 1;
    plan.oriConvType = kPlaneByPlane;
    plan.preConvType = kPlaneByPlane;
    plan.enhConvType = kPlaneByPlane;
    const QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    plan.oriFloat = flags.orientSimd;
    plan.preFloat = flags.preEnhSimd;
    plan.enhFloat = flags.enhanceSimd;
    plan.threeDirections = vrk::qz::orientThreeDirections();
    plan.hpSet = vrk::qz::orientHpSet();
    plan.hpThreeDirections = vrk::qz::orientHpThreeDirections();
    // Either high-pass setting forces three directions, whatever orientThreeDirections returned.
    if (plan.hpSet != 0 || plan.hpThreeDirections != 0) {
        plan.threeDirections = 1;
    }
}

int32_t runStages(QZ_WorkerSlot& slot) {
    const CTileSize& d = slot.descriptor;
    QZ_FilterPlan plan;
    fillPlan(plan);
    // Decoding fills the rest of the plan; a null failure text is logged as an empty string.
    if (const int32_t status = QZ_DecodeBandPars(*slot.names, plan); status != 0) {
        QZ_LogMessage(kRoutine, "Parameter file decode error: %s",
                      plan.failText != nullptr ? plan.failText : "");
        return status;
    }
    // Without masks both pointers are null; orientation gets the expanded mask, the later stages
    // the plain one.
    const QZ_ImageBuffer* mask = slot.hasMasks != 0 ? &slot.mask : nullptr;
    const QZ_ImageBuffer* expandedMask = slot.hasMasks != 0 ? &slot.expandedMask : nullptr;
    QZ_ImageBuffer* planes = slot.oriPlanes;
    if (const int32_t status = QZ_Orient(slot.input, slot.ids, *slot.names, slot.range->maxAbs,
                                         slot.oriResults, d.ori.y1, d.ori.x1, d.ori.y2, d.ori.x2,
                                         planes[0], planes[1], planes[2], expandedMask, plan);
        status != 0) {
        QZ_LogMessage(kRoutine, "Orient failed for tile %d", d.current);
        return status;
    }
    // Replication runs only in border modes 0 and 1, and only after orientation has written the
    // planes.
    if (d.borderMode == 0 || d.borderMode == 1) {
        QZ_ReplicateOrientEdges(d, planes);
    }
    QZ_ImageBuffer* pre = slot.preResults;
    // Pre-enhancement takes the filter id at index 8, and enhancement the four ids from index 9
    // onward.
    if (const int32_t status =
            QZ_PreEnhance(planes[0], planes[1], planes[2], d.ori.y1, d.ori.x1, d.ori.y2, d.ori.x2,
                          slot.ids[8], *slot.names, pre[0], pre[1], pre[2], mask, plan);
        status != 0) {
        QZ_LogMessage(kRoutine, "Preenhance failed for tile %d", d.current);
        return status;
    }
    if (const int32_t status = QZ_Enhance(slot.input, pre[0], pre[1], pre[2], slot.enhResults,
                                          slot.ids + 9, d.enh.y1, d.enh.x1, d.enh.y2, d.enh.x2,
                                          *slot.names, slot.transfer, slot.output, mask, plan);
        status != 0) {
        QZ_LogMessage(kRoutine, "Enhance failed for tile %d", d.current);
        return status;
    }
    return vrk::qz::kSuccess;
}

}  // namespace

void QZ_ReplicateOrientEdges(const CTileSize& d, QZ_ImageBuffer* planes) {
    // Tiles are numbered row by row. Example: tilesX 4, tilesY 3 and current 11 give column 3 and
    // row 2, both the last.
    const bool lastColumn = d.current % d.tilesX == d.tilesX - 1;
    const bool lastRow = d.current / d.tilesX == d.tilesY - 1;
    for (int32_t p = 0; p < 3; ++p) {
        QZ_ImageBuffer& plane = planes[p];
        if (lastColumn) {
            // edge is the image's last column in tile coordinates. Example: imWid 1000 and originX
            // 768 give 231; columns 232 up to last then take column 231's value.
            const int32_t edge = d.imWid - d.originX - 1;
            const int32_t last = std::min<int32_t>(d.ori.x2, plane.maxX);
            // When the tile ends at or before the image's edge, nothing lies outside it and the
            // plane is left alone.
            if (edge >= plane.minX && edge < last) {
                const int32_t top = std::max<int32_t>(d.prenh.y1, plane.minY);
                const int32_t bottom = std::min<int32_t>(d.prenh.y2, plane.maxY);
                for (int32_t r = top; r <= bottom; ++r) {
                    int16_t* row = plane.ss[r];
                    // Planes are written through their signed 16-bit rows.
                    std::fill(row + edge + 1, row + last + 1, row[edge]);
                }
            }
        }
        if (lastRow) {
            const int32_t edge = d.imHgh - d.originY - 1;
            const int32_t last = std::min<int32_t>(d.ori.y2, plane.maxY);
            if (edge >= plane.minY && edge < last) {
                // Rows below the image take the edge row's whole width, borders included.
                const std::size_t bytes =
                    static_cast<std::size_t>(plane.maxX - plane.minX + 1) * sizeof(int16_t);
                for (int32_t r = edge + 1; r <= last; ++r) {
                    std::memcpy(plane.ss[r] + plane.minX, plane.ss[edge] + plane.minX, bytes);
                }
            }
        }
    }
}

// Whatever runStages returns, success or an error, is handed to finishWorker.
void QZ_EnhanceTile(QZ_WorkerSlot* slot) {
    const int32_t status = runStages(*slot);
    vrk::qz::finishWorker(*slot, status);
}
