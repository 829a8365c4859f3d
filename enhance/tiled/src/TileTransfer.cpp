/*
 * Moves tile pixels between a caller's packed image and a worker's tile buffer, in both
 * directions. QZ_GetTile reads the tile by the border mode. Mode 4 wraps the image periodically.
 * Every other mode copies the part inside the image, then either leaves the cleared zeros (mode 2)
 * or replicates edge pixels outward. QZ_GetTile then rescales the buffer to a wide 16-bit range
 * and records the inverse in norm. QZ_PutTile later reads that norm to undo the scale while
 * writing the effective area back through QZ_PutIntersection. Row loops are spread over the pool
 * by runRowBands, and power-of-two scales use an SSE2 shift when the packed path is on.
 */
#include "TileTransfer.h"

#include <emmintrin.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "CpuDetection.h"
#include "FilterOptionSwitches.h"
#include "FloatToInt.h"
#include "PackedPath.h"
#include "RowBands.h"

namespace {

using vrk::qz::kInvalidImageFormat;
using vrk::qz::kSuccess;

// The pairings of image type and buffer type that tiles are read with.
enum class Pairing { UcToUs, UsToUs, SsToSs, BadSource, BadBuffer };

// A source type outside the UC..SS span is refused first, so a bad image type is reported before a
// bad buffer type. Otherwise only the three listed pairs pass, and any other buffer type gives
// BadBuffer.
Pairing pairingOf(int32_t sourceType, int32_t bufferType) {
    if (sourceType < QZ_IM_EL_UC || sourceType > QZ_IM_EL_SS) {
        return Pairing::BadSource;
    }
    if (sourceType == QZ_IM_EL_UC && bufferType == QZ_IM_EL_US) {
        return Pairing::UcToUs;
    }
    if (sourceType == QZ_IM_EL_US && bufferType == QZ_IM_EL_US) {
        return Pairing::UsToUs;
    }
    if (sourceType == QZ_IM_EL_SS && bufferType == QZ_IM_EL_SS) {
        return Pairing::SsToSs;
    }
    return Pairing::BadBuffer;
}

// Called only after checkPairing has passed, so the default stands for SsToSs alone.
const char* pairingText(Pairing pairing) {
    switch (pairing) {
        case Pairing::UcToUs:
            return "QZ_IM_EL_UC -> QZ_IM_EL_US";
        case Pairing::UsToUs:
            return "QZ_IM_EL_US -> QZ_IM_EL_US";
        default:
            return "QZ_IM_EL_SS -> QZ_IM_EL_SS";
    }
}

// Reports a refused pairing under routine; 0 when the pairing is usable.
int32_t checkPairing(Pairing pairing, const char* routine) {
    if (pairing == Pairing::BadSource) {
        QZ_LogMessage(routine, "Invalid format of input buffer.");
        return kInvalidImageFormat;
    }
    if (pairing == Pairing::BadBuffer) {
        QZ_LogMessage(routine, "Invalid format of image buffer.");
        return kInvalidImageFormat;
    }
    return kSuccess;
}

// Image element at (row, column) of an image of width imWid.
std::ptrdiff_t imageIndex(int32_t row, int32_t column, int32_t imWid) {
    // The row is widened to ptrdiff_t before the multiply, so the offset is formed in
    // pointer-sized arithmetic.
    return static_cast<std::ptrdiff_t>(row) * imWid + column;
}

// Calls copy(source pixels, buffer rows) with the element types of the
// pairing.
template <typename Copy>
void withPairing(Pairing pairing, const void* source, const QZ_ImageBuffer& buffer, Copy&& copy) {
    // The lambda is generic and instantiated once per pairing. Its rows argument is the us or ss
    // row table that matches the pairing, so 8-bit and unsigned 16-bit sources both land in
    // buffer.us.
    switch (pairing) {
        case Pairing::UcToUs:
            copy(static_cast<const uint8_t*>(source), buffer.us);
            break;
        case Pairing::UsToUs:
            copy(static_cast<const uint16_t*>(source), buffer.us);
            break;
        default:
            copy(static_cast<const int16_t*>(source), buffer.ss);
            break;
    }
}

// A non-negative remainder, so that borders wider than the image still wrap
// into it.
int32_t wrap(int32_t value, int32_t size) {
    // Example: size 100, value -150: -150 % 100 is -50 in C++, and adding 100 gives 50.
    const int32_t r = value % size;
    return r < 0 ? r + size : r;
}

// A tile's copy or scale costs a few nanoseconds a pixel, about a twentieth
// of a stage's per-pixel work: a thread is woken for this many pixels, some
// 50 us of copying.
constexpr int64_t kTransferPixelsPerThread = 65536;

// Calls row(r) for the rows first .. last of a span `columns` wide, spread
// over the pool: each row is read and written on its own, so it comes out
// the same on whichever thread takes it. A single tile is read and written
// between its stages, when the pool is otherwise idle.
template <typename Row>
void forEachRow(int32_t first, int32_t last, int32_t columns, Row&& row) {
    // The band bounds passed to the callback are inclusive, as the loop's <= shows.
    vrk::qz::runRowBands(
        first, last, columns,
        [&row](int32_t bandFirst, int32_t bandLast) {
            for (int32_t r = bandFirst; r <= bandLast; ++r) {
                row(r);
            }
        },
        kTransferPixelsPerThread);
}

// forEachRow over the rows of a buffer's window.
template <typename Row>
void forEachRowOf(const QZ_ImageBuffer& buffer, Row&& row) {
    forEachRow(buffer.minY, buffer.maxY, buffer.maxX - buffer.minX + 1, std::forward<Row>(row));
}

bool simdBufferPath() {
    // Both the CPU's SSE2 report and the packed-path switch must hold; the switch is loaded on
    // each call rather than cached.
    return QZ_HasSSE2() == 1 && vrk::qz::packedPath().load() != 0;
}

// Power-of-two factors 2^1 .. 2^11 scale by a shift; 0 for any other factor.
int32_t shiftOf(float factor) {
    // Example: 256 returns 8, while 3.0 or 4096 returns 0 and falls to the float scale. The exact
    // float compare works because these powers of two are exact in float.
    for (int32_t shift = 1; shift <= 11; ++shift) {
        if (factor == static_cast<float>(1 << shift)) {
            return shift;
        }
    }
    return 0;
}

template <typename Op>
void forEachElement(const QZ_ImageBuffer& buffer, uint16_t** rows, Op&& op) {
    forEachRowOf(buffer, [&](int32_t r) {
        uint16_t* row = rows[r];
        for (int32_t c = buffer.minX; c <= buffer.maxX; ++c) {
            row[c] = op(row[c]);
        }
    });
}

// The rounding scale of unsigned elements, kept in 16 bits.
void scaleUnsigned(QZ_ImageBuffer& buffer, float factor) {
    forEachElement(buffer, buffer.us, [factor](uint16_t v) {
        // Adding 0.5 before taking the integer part rounds the non-negative product to nearest.
        return static_cast<uint16_t>(vrk::qz::integerPart(static_cast<float>(v) * factor + 0.5f));
    });
}

// v * 2^shift + 0.5 truncated and kept in 16 bits is v shifted left: eight
// elements at a time from minX, the rest of a row one by one.
void shiftUnsigned(QZ_ImageBuffer& buffer, int32_t shift) {
    // _mm_sll_epi16 takes its count from a register, so the shift is packed once, outside the row
    // loop.
    const __m128i count = _mm_cvtsi32_si128(shift);
    forEachRowOf(buffer, [&](int32_t r) {
        uint16_t* row = buffer.us[r];
        int32_t c = buffer.minX;
        // The test c + 8 <= maxX + 1 admits a group only when all eight elements lie in the
        // window. Example: minX -4 and maxX 12 give groups at -4 and 4, leaving column 12 to the
        // scalar loop. Unaligned loads and stores allow any minX.
        for (; c + 8 <= buffer.maxX + 1; c += 8) {
            auto* group = reinterpret_cast<__m128i*>(row + c);
            _mm_storeu_si128(group, _mm_sll_epi16(_mm_loadu_si128(group), count));
        }
        for (; c <= buffer.maxX; ++c) {
            row[c] = static_cast<uint16_t>(row[c] << shift);
        }
    });
}

// Scales an unsigned buffer by 65535.01171875 / maximum, or by a chosen power of two for 8-bit
// sources on the packed path. It stores the inverse in norm for QZ_PutIntersection.
int32_t normaliseUnsigned(QZ_ImageBuffer& buffer, int32_t sourceType, float maxAbs, bool simdPath,
                          bool normalise) {
    if (vrk::qz::verboseTraces()) {
        std::printf("&& QZ_GetTile: Normalize QZ_IM_EL_US maxAbs=%f\n", maxAbs);
    }
    float maximum = maxAbs;
    // A zero maxAbs asks for the tile's own maximum, measured over the whole window, borders
    // included. Starting at 1.0 keeps an all-zero tile from dividing by zero.
    if (maxAbs == 0.0f) {
        maximum = 1.0f;
        for (int32_t r = buffer.minY; r <= buffer.maxY; ++r) {
            const uint16_t* row = buffer.us[r];
            for (int32_t c = buffer.minX; c <= buffer.maxX; ++c) {
                maximum = std::max(maximum, static_cast<float>(row[c]));
            }
        }
    }
    float scale = 65535.01171875f / maximum;
    // Example: with normalise on and maxAbs 100, the scale is 512, so norm ends as 256 / 512 =
    // 0.5.
    if (simdPath && sourceType == QZ_IM_EL_UC) {
        // 8-bit sources on the packed path are shifted into the upper bits.
        if (!normalise || maxAbs > 127.0f) {
            scale = 256.0f;
        } else if (maxAbs > 63.0f) {
            scale = 512.0f;
        } else if (maxAbs > 31.0f) {
            scale = 1024.0f;
        } else {
            scale = 2048.0f;
        }
    }
    // With the packed path on, QZ_ScaleImageBuffer may take the SSE2 shift for power-of-two
    // scales. Either branch leaves a scale of 1.0 untouched.
    if (simdBufferPath()) {
        QZ_ScaleImageBuffer(buffer, scale);
    } else if (scale != 1.0f) {
        scaleUnsigned(buffer, scale);
    }
    buffer.norm = 1.0f / scale;
    // For an 8-bit source, norm is multiplied by 256 here and divided by 256 again when writing to
    // an 8-bit destination. Example: scale 256 gives norm 1.0 and ucNorm 1/256, turning a buffer
    // value of 25600 back into 100.
    if (sourceType == QZ_IM_EL_UC) {
        buffer.norm *= 256.0f;
    }
    return kSuccess;
}

int32_t normaliseSigned(QZ_ImageBuffer& buffer, float maxAbs) {
    if (vrk::qz::verboseTraces()) {
        std::printf("&& QZ_GetTile: Normalize QZ_IM_EL_SS maxAbs=%f\n", maxAbs);
    }
    float maximum = maxAbs;
    // As in the unsigned case, a zero maxAbs measures the window, here by absolute value, from 1.0
    // upward.
    if (maxAbs == 0.0f) {
        maximum = 1.0f;
        for (int32_t r = buffer.minY; r <= buffer.maxY; ++r) {
            const int16_t* row = buffer.ss[r];
            for (int32_t c = buffer.minX; c <= buffer.maxX; ++c) {
                maximum = std::max(maximum, std::fabs(static_cast<float>(row[c])));
            }
        }
    }
    const float scale = 32767.009765625f / maximum;
    if (scale != 1.0f) {
        forEachRowOf(buffer, [&](int32_t r) {
            int16_t* row = buffer.ss[r];
            for (int32_t c = buffer.minX; c <= buffer.maxX; ++c) {
                const float x = static_cast<float>(row[c]) * scale;
                // Offsetting by 0.5 toward the value's sign before taking the integer part rounds
                // negative values the same way as positive ones.
                row[c] =
                    static_cast<int16_t>(vrk::qz::integerPart(row[c] >= 0 ? x + 0.5f : x - 0.5f));
            }
        });
    }
    // norm is set even when the scale is 1.0 and no element was rewritten.
    buffer.norm = 1.0f / scale;
    return kSuccess;
}

int32_t readCircular(const void* source, int32_t sourceType, const CTileSize& descriptor,
                     QZ_ImageBuffer& buffer) {
    const int32_t status = QZ_CopyCircular(source, sourceType, descriptor, buffer);
    if (status != kSuccess) {
        QZ_LogMessage("QZ_GetTile", "Failed copying circular");
    }
    return status;
}

// Border mode 2 reads zeros outside the image; modes 0, 1 and 3 replicate
// the nearest image pixel outward.
int32_t readWithBorders(const void* source, int32_t sourceType, const CTileSize& descriptor,
                        QZ_ImageBuffer& buffer) {
    constexpr const char* kRoutine = "QZ_GetTile";
    // Clearing first is what leaves zeros outside the image, since afterwards only the
    // intersection is copied.
    if (descriptor.borderMode == 2) {
        if (const int32_t status = QZ_ClearImageBuffer(buffer); status != kSuccess) {
            QZ_LogMessage(kRoutine, "Failed clearing buffer");
            return status;
        }
    }
    // The image in tile-local coordinates: image row 0 sits at -originY. Example: originY 8 and
    // imHgh 100 give rows -8 to 91.
    const QZ_Rect imageRect{-descriptor.originY, -descriptor.originX,
                            descriptor.imHgh - descriptor.originY - 1,
                            descriptor.imWid - descriptor.originX - 1};
    const QZ_Rect bufferRect{buffer.minY, buffer.minX, buffer.maxY, buffer.maxX};
    QZ_Rect part{};
    if (const int32_t status = QZ_Intersect(imageRect, bufferRect, part); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed receiving intersection");
        return status;
    }
    if (const int32_t status = QZ_GetIntersection(source, sourceType, descriptor, part, buffer);
        status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed copying intersection");
        return status;
    }
    // Replication is needed only where the buffer reaches past the image; when part equals the
    // whole buffer, every element was already copied.
    if (descriptor.borderMode != 2 && !(part == bufferRect)) {
        if (const int32_t status = QZ_ExpandBorders(buffer, part); status != kSuccess) {
            QZ_LogMessage(kRoutine, "Failed expanding borders");
            return status;
        }
    }
    return kSuccess;
}

}  // namespace

// rect must lie inside both the image and the buffer, as the intersections this file passes do.
// Each row is one std::copy, which widens 8-bit values to 16-bit unchanged.
int32_t QZ_GetIntersection(const void* source, int32_t sourceType, const CTileSize& descriptor,
                           const QZ_Rect& rect, QZ_ImageBuffer& buffer) {
    const Pairing pairing = pairingOf(sourceType, buffer.type);
    if (const int32_t status = checkPairing(pairing, "QZ_GetIntersection"); status != kSuccess) {
        return status;
    }
    if (vrk::qz::verboseTraces()) {
        std::printf("&& QZ_GetIntersection: %s\n", pairingText(pairing));
    }
    withPairing(pairing, source, buffer, [&](const auto* image, auto** rows) {
        forEachRow(rect.y1, rect.y2, rect.x2 - rect.x1 + 1, [&](int32_t r) {
            // Tile row r is image row r + originY, and the row's first copied element is image
            // column rect.x1 + originX.
            const auto* line = image + imageIndex(r + descriptor.originY,
                                                  rect.x1 + descriptor.originX, descriptor.imWid);
            std::copy(line, line + (rect.x2 - rect.x1 + 1), rows[r] + rect.x1);
        });
    });
    return kSuccess;
}

// Runs on the calling thread, element by element, each element through the wrap of its own row and
// column.
int32_t QZ_CopyCircular(const void* source, int32_t sourceType, const CTileSize& descriptor,
                        QZ_ImageBuffer& buffer) {
    const Pairing pairing = pairingOf(sourceType, buffer.type);
    if (const int32_t status = checkPairing(pairing, "QZ_CopyCircular"); status != kSuccess) {
        return status;
    }
    const int32_t imHgh = descriptor.imHgh;
    const int32_t imWid = descriptor.imWid;
    // An empty image has nothing to repeat.
    if (imHgh <= 0 || imWid <= 0) {
        QZ_LogMessage("QZ_CopyCircular", "Invalid buffer size.");
        return vrk::qz::kInvalidBufferSize;
    }
    if (vrk::qz::verboseTraces()) {
        std::printf("&& QZ_GetCircular: %s\n", pairingText(pairing));
    }
    withPairing(pairing, source, buffer, [&](const auto* image, auto** rows) {
        for (int32_t r = buffer.minY; r <= buffer.maxY; ++r) {
            // Adding imHgh first keeps slightly negative positions positive, and wrap still
            // handles positions more than one image height out. Example: imHgh 100, originY 0, r
            // -3 reads image row 97.
            const int32_t row = wrap(imHgh + descriptor.originY + r, imHgh);
            for (int32_t c = buffer.minX; c <= buffer.maxX; ++c) {
                const int32_t column = wrap(imWid + descriptor.originX + c, imWid);
                rows[r][c] = image[imageIndex(row, column, imWid)];
            }
        }
    });
    return kSuccess;
}

int32_t QZ_PutIntersection(const QZ_ImageBuffer& buffer, const CTileSize& descriptor,
                           const QZ_Rect& rect, void* destination, int32_t destinationType) {
    constexpr const char* kRoutine = "QZ_PutIntersection";
    // Only the destination type is checked here. The buffer type is judged by the three pairings
    // below, and anything else falls to the final error.
    if (destinationType < QZ_IM_EL_UC || destinationType > QZ_IM_EL_SS) {
        QZ_LogMessage(kRoutine, "Invalid format of output buffer.");
        return kInvalidImageFormat;
    }
    const bool verbose = vrk::qz::verboseTraces();
    const float norm = buffer.norm;
    const int32_t columns = rect.x2 - rect.x1 + 1;
    // Maps a tile-local element to its image offset, the same mapping the reading side uses.
    const auto place = [&descriptor](int32_t r, int32_t c) {
        return imageIndex(r + descriptor.originY, c + descriptor.originX, descriptor.imWid);
    };
    if (buffer.type == QZ_IM_EL_SS && destinationType == QZ_IM_EL_SS) {
        if (verbose) {
            std::printf("&& QZ_PutIntersection: QZ_IM_EL_SS <- QZ_IM_EL_SS\n");
        }
        auto* image = static_cast<int16_t*>(destination);
        forEachRow(rect.y1, rect.y2, columns, [&](int32_t r) {
            for (int32_t c = rect.x1; c <= rect.x2; ++c) {
                const int16_t v = buffer.ss[r][c];
                const float x = static_cast<float>(v) * norm;
                // Rounding follows the sign of v, which matches the sign of x while norm is
                // positive. The clamp keeps the result in the signed 16-bit range.
                image[place(r, c)] = static_cast<int16_t>(
                    vrk::qz::integerPartClamped(v >= 0 ? x + 0.5f : x - 0.5f, -32768, 32767));
            }
        });
        return kSuccess;
    }
    if (buffer.type == QZ_IM_EL_US && destinationType == QZ_IM_EL_US) {
        if (verbose) {
            std::printf("&& QZ_PutIntersection: QZ_IM_EL_US <- QZ_IM_EL_US imBuf->norm=%f (%f)\n",
                        norm, 1.0f / norm);
        }
        auto* image = static_cast<uint16_t*>(destination);
        forEachRow(rect.y1, rect.y2, columns, [&](int32_t r) {
            for (int32_t c = rect.x1; c <= rect.x2; ++c) {
                const float x = 0.5f + static_cast<float>(buffer.us[r][c]) * norm;
                image[place(r, c)] =
                    static_cast<uint16_t>(vrk::qz::integerPartClamped(x, 0, 65535));
            }
        });
        return kSuccess;
    }
    if (buffer.type == QZ_IM_EL_US && destinationType == QZ_IM_EL_UC) {
        // ucNorm is norm / 256 (0.00390625), taking out the 256 that QZ_GetTile put into norm for
        // 8-bit sources.
        const float ucNorm = norm * 0.00390625f;
        if (verbose) {
            std::printf("&& QZ_PutIntersection: QZ_IM_EL_UC <- QZ_IM_EL_US ucNorm=%f (%f)\n",
                        ucNorm, 1.0f / ucNorm);
        }
        auto* image = static_cast<uint8_t*>(destination);
        forEachRow(rect.y1, rect.y2, columns, [&](int32_t r) {
            for (int32_t c = rect.x1; c <= rect.x2; ++c) {
                const float x = 0.5f + static_cast<float>(buffer.us[r][c]) * ucNorm;
                image[place(r, c)] = static_cast<uint8_t>(vrk::qz::integerPartClamped(x, 0, 255));
            }
        });
        return kSuccess;
    }
    QZ_LogMessage(kRoutine, "Invalid format of image buffer.");
    return kInvalidImageFormat;
}

void QZ_ScaleImageBuffer(QZ_ImageBuffer& buffer, float factor) {
    // A factor of 1.0 is a no-op. A power-of-two factor takes the SSE2 shift only when the packed
    // path is on, and everything else takes the rounding float scale. Example: 256 shifts by 8,
    // while 300 scales.
    if (factor == 1.0f) {
        return;
    }
    const int32_t shift = shiftOf(factor);
    if (shift != 0 && simdBufferPath()) {
        shiftUnsigned(buffer, shift);
        return;
    }
    scaleUnsigned(buffer, factor);
}

int32_t QZ_GetTile(const void* source, int32_t sourceType, const CTileSize& descriptor,
                   QZ_ImageBuffer& buffer, float maxAbs, bool simdPath, bool normalise) {
    constexpr const char* kRoutine = "QZ_GetTile";
    if (vrk::qz::bufferDumps()) {
        dump_buffer_info("QZ_GetTile (imBuf )", &buffer);
    }
    // Mode 4 reads a periodic tile; every other mode reads the part inside the image and fills the
    // rest with zeros or replicated edges.
    const int32_t mode = descriptor.borderMode;
    // A periodic tile is normalised like the others: its samples reach the
    // stages in the same scale, and the tile goes back through its norm.
    const int32_t status = mode == 4 ? readCircular(source, sourceType, descriptor, buffer)
                                     : readWithBorders(source, sourceType, descriptor, buffer);
    if (status != kSuccess) {
        return status;
    }
    // The buffer type picks the normalisation; simdPath and normalise matter only for unsigned
    // buffers.
    if (buffer.type == QZ_IM_EL_US) {
        return normaliseUnsigned(buffer, sourceType, maxAbs, simdPath, normalise);
    }
    if (buffer.type == QZ_IM_EL_SS) {
        return normaliseSigned(buffer, maxAbs);
    }
    QZ_LogMessage(kRoutine, "Invalid format of image buffer.");
    return kInvalidImageFormat;
}

int32_t QZ_PutTile(const QZ_ImageBuffer& buffer, const CTileSize& descriptor, void* destination,
                   int32_t destinationType) {
    if (vrk::qz::bufferDumps()) {
        dump_buffer_info("QZ_PutTile (imBuf )", &buffer);
    }
    // The same image rectangle as on reading; intersecting with it keeps every write inside the
    // image.
    const QZ_Rect imageRect{-descriptor.originY, -descriptor.originX,
                            descriptor.imHgh - descriptor.originY - 1,
                            descriptor.imWid - descriptor.originX - 1};
    // By default a tile writes only its efHgh x efWid effective area, starting at tile-local (0,
    // 0).
    QZ_Rect writeRect{0, 0, descriptor.efHgh - 1, descriptor.efWid - 1};
    if (descriptor.borderMode == 0 || descriptor.borderMode == 1) {
        // The edge tiles also write the frame that the tile scheme leaves out.
        const int32_t row = descriptor.current / descriptor.tilesX;
        const int32_t column = descriptor.current % descriptor.tilesX;
        if (row == 0) {
            // Extending to the buffer's own edge lets an edge tile write image pixels beyond its
            // effective area. The intersection below clips whatever lies past the image.
            writeRect.y1 = buffer.minY;
        }
        if (column == 0) {
            writeRect.x1 = buffer.minX;
        }
        if (row == descriptor.tilesY - 1) {
            writeRect.y2 = buffer.maxY;
        }
        if (column == descriptor.tilesX - 1) {
            writeRect.x2 = buffer.maxX;
        }
    }
    QZ_Rect part{};
    // A failed intersection and a failed write are logged with the same message.
    int32_t status = QZ_Intersect(imageRect, writeRect, part);
    if (status == kSuccess) {
        status = QZ_PutIntersection(buffer, descriptor, part, destination, destinationType);
    }
    if (status != kSuccess) {
        QZ_LogMessage("QZ_PutTile", "Failed receiving intersection");
    }
    return status;
}
