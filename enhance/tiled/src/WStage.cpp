/*
 * Runs the W stage on one tile. It squares the samples into the output buffer, then convolves the
 * tile and the squares with two filters into the X and X2 pair buffers. Finally the plain or SSE
 * second part overwrites output with the result. The order matters: output carries the squares
 * until the second convolution has read them, and only then is it written with the result.
 */
#include "WStage.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cmath>

#include "CodePathFlags.h"
#include "ConvGlue.h"
#include "CpuDetection.h"
#include "FilterObject.h"

namespace {

constexpr const char* kRoutine = "QZ_WS";

// The squares of the tile's samples over the output's extent, kept in 16
// bits: signed samples shifted by 15, unsigned by 16.
int32_t squares(const QZ_ImageBuffer& input, QZ_ImageBuffer& output) {
    // Only ss or us tiles of matching types pass; anything else fails before a buffer is written.
    if (input.type != output.type || (input.type != QZ_IM_EL_SS && input.type != QZ_IM_EL_US)) {
        QZ_LogMessage(kRoutine, "Failed preparing for calculating WS");
        return vrk::qz::kInvalidImageFormat;
    }
    for (int32_t r = output.minY; r <= output.maxY; ++r) {
        for (int32_t c = output.minX; c <= output.maxX; ++c) {
            if (input.type == QZ_IM_EL_SS) {
                const int32_t v = input.ss[r][c];
                // Worked: v 16384 gives 268435456 >> 15 = 8192; unsigned v 65535 gives 4294836225
                // >> 16 = 65534, and uint32 keeps that product from overflowing.
                output.ss[r][c] = static_cast<int16_t>((v * v) >> 15);
            } else {
                const uint32_t v = input.us[r][c];
                output.us[r][c] = static_cast<uint16_t>((v * v) >> 16);
            }
        }
    }
    return vrk::qz::kSuccess;
}

// X and X2 must hold the tile's sums as the convolution library lays them
// out: the tile's rows, its row length and 8 pairs more on each side.
bool fitsTile(const QZ_ImageBuffer& tile, const QZ_ImageBuffer& sums) {
    // The fetch below writes rows lines starting at the first pair, so the row count, the 8-column
    // margins and physRows must all match the tile.
    return sums.type == QZ_IM_EL_SLX2 && sums.minY == tile.minY && sums.maxY == tile.maxY &&
           sums.minX == tile.minX - 8 && sums.maxX == tile.maxX + 8 &&
           sums.physRows == sums.maxY - sums.minY + 1;
}

// One session: the two discs over tile into sums.
int32_t convolve(QZ_ImageBuffer& tile, int32_t id0, int32_t id1, QZ_ImageBuffer& sums,
                 const char* name) {
    QZ_FilterObject object{};
    QZ_FilterObjectInit(object, &tile, id0);
    // A rejected second filter and a sums buffer of the wrong shape log the same message.
    if (QZ_FilterObjectAdd(object, id1) != 0 || !fitsTile(tile, sums)) {
        QZ_LogMessage(kRoutine, "Failed setting up convolution request for %s", name);
        return vrk::qz::kInvalidConvolutionParameters;
    }
    vrk::qz::ConvSessionGuard session(object);
    if (const int32_t status = session.open(0, 32); status != 0) {
        QZ_LogMessage(kRoutine, "Failed setting up convolution request for %s", name);
        return status;
    }
    const int32_t rows = sums.maxY - sums.minY + 1;
    if (const int32_t status = QZ_ConvFetchLines(object, &sums.slx2[sums.minY][sums.minX], rows);
        status != 0) {
        QZ_LogMessage(kRoutine, "Failed getting convolution result for %s", name);
        return status;
    }
    // close's status is the result, so a failure closing the session fails the tile too.
    return session.close();
}

}  // namespace

int32_t QZ_WS(QZ_ImageBuffer& input, int32_t id0, int32_t id1, QZ_ImageBuffer& sums,
              QZ_ImageBuffer& squareSums, int32_t y1, int32_t x1, int32_t y2, int32_t x2,
              const QZ_WPar& wPar, const QZ_WKernelSet& set, QZ_ImageBuffer& output) {
    // The squares go first, since output is the second convolution's input.
    if (const int32_t status = squares(input, output); status != 0) {
        return status;
    }
    if (const int32_t status = convolve(input, id0, id1, sums, "WX"); status != 0) {
        return status;
    }
    if (const int32_t status = convolve(output, id0, id1, squareSums, "WX"); status != 0) {
        return status;
    }
    const QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    const vrk::qz::WPartIIArgs args{&input,
                                    &sums,
                                    &squareSums,
                                    &output,
                                    y1,
                                    x1,
                                    y2,
                                    x2,
                                    wPar.wPar,
                                    set.weightSum,
                                    set.discCount,
                                    flags.wsFloatResults != 0};
    // The SSE form runs only when the CPU reports SSE and the wsSimd path flag is set.
    if (QZ_HasSSE() == 1 && flags.wsSimd != 0) {
        vrk::qz::wPartIISimd(args);
    } else {
        vrk::qz::wPartIIPlain(args);
    }
    // The result is already in the output's own scale, so norm becomes 1.0.
    output.norm = 1.0f;
    return vrk::qz::kSuccess;
}
