#include "TileConvolution.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include "ConvGlue.h"
#include "FilterObject.h"

namespace vrk::qz {

namespace {

// The results must hold the tile's responses as the convolution library
// lays them out: the tile's rows, its row length and 8 columns more on each
// side, all rows in memory.
bool resultsFitTile(const QZ_ImageBuffer& tile, const QZ_ImageBuffer& results, int32_t resultType) {
    return results.type == resultType && results.minY == tile.minY && results.maxY == tile.maxY &&
           results.minX == tile.minX - 8 && results.maxX == tile.maxX + 8 &&
           results.physRows == results.maxY - results.minY + 1;
}

void* firstResult(QZ_ImageBuffer& results) {
    if (results.type == QZ_IM_EL_SLX4) {
        return &results.slx4[results.minY][results.minX];
    }
    return &results.slx8[results.minY][results.minX];
}

}  // namespace

int32_t convolveTile(const TileConvolution& stage, QZ_ImageBuffer& tile, const int32_t* ids,
                     QZ_ImageBuffer& results, bool deliverDirect, int32_t mode, int32_t countCode) {
    QZ_FilterObject object{};
    QZ_FilterObjectInit(object, &tile, ids[0]);
    for (int32_t k = 1; k < stage.filters; ++k) {
        if (const int32_t status = QZ_FilterObjectAdd(object, ids[k]); status != 0) {
            QZ_LogMessage(stage.routine, "%s", stage.addFailures[k]);
            return status;
        }
    }
    if (!resultsFitTile(tile, results, stage.resultType)) {
        QZ_LogMessage(stage.routine, "%s", stage.fitFailure);
        return kInvalidBufferSize;
    }
    void* area = firstResult(results);
    const int32_t rows = results.maxY - results.minY + 1;
    if (deliverDirect) {
        QZ_ConvSetOutput(area, rows);
    }
    ConvSessionGuard session(object);
    if (const int32_t status = session.open(mode, countCode); status != 0) {
        QZ_LogMessage(stage.routine, "Failed performing convolution request");
        return status;
    }
    // The whole tile is fetched at once and waited for, so it is fetched
    // here: the convolver thread would only add a hand-over each way (two
    // wake-ups a stage while every other worker waits for the lock).
    if (const int32_t status = QZ_ConvFetchLines(object, area, rows); status != 0) {
        QZ_LogMessage(stage.routine, "%s", stage.resultFailure);
        return status;
    }
    // The responses are all in; the shut-down's own status does not count.
    session.close();
    return kSuccess;
}

}  // namespace vrk::qz
