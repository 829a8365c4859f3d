/*
 * Allocates and lays out the image buffers the stages share: one block holds an array of row
 * pointers, then the rows, the first of them on a 16-byte boundary. Rows are addressed from minY
 * and columns from minX, both negative by the borders. A physRows below the total row count folds
 * the logical rows onto fewer physical rows, so rows that lie physRows apart share storage.
 * allocImageBufferIn reuses a held block where keptBlockFits allows, and QZ_AllocImageBuffer takes
 * a new one on each call. The clear, border-expansion, free and dump calls all work on that
 * layout, most of them through the element-type dispatch.
 */
#include "ImageBuffer.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ElementTypeDispatch.h"
#include "ElementTypes.h"
#include "FilterOptionSwitches.h"
#include "QzRect.h"

namespace vrk::qz {

namespace {

// Writes the row pointers of every logical row into the array at the start
// of the block and returns the view, addressed from minY.
template <typename T>
T** buildView(unsigned char* block, unsigned char* firstRow, int32_t totalRows, int32_t physRows,
              int32_t totalCols, int32_t borderX, int32_t minY) {
    // Example: with 10 rows and physRows 4, logical rows 0, 4 and 8 share physical row 0. Each
    // pointer is moved on by borderX, so column 0 is the first column inside the border.
    T** rows = reinterpret_cast<T**>(block);
    for (int32_t k = 0; k < totalRows; ++k) {
        T* physical =
            reinterpret_cast<T*>(firstRow) + static_cast<std::ptrdiff_t>(k % physRows) * totalCols;
        rows[k] = physical + borderX;
    }
    // Moving the array back by minY lets rows[minY] address the first stored pointer; with minY
    // -2, rows[-2] is entry 0.
    return rows - minY;
}

}  // namespace

}  // namespace vrk::qz

namespace vrk::qz {

namespace {

// Lays the buffer out in a block of the bytes it needs, taken from
// takeBlock(bytes); a null block is the allocation's failure.
template <typename TakeBlock>
int32_t layOutImageBuffer(int32_t hgh, int32_t wid, int32_t borderY, int32_t borderX, int32_t type,
                          QZ_ImageBuffer& buffer, int32_t physRows, TakeBlock&& takeBlock) {
    constexpr const char* kRoutine = "QZ_AllocImageBuffer";
    // The sizes are cut to 16 bits, and the totals are computed in that width.
    const auto h = static_cast<int16_t>(hgh);
    const auto w = static_cast<int16_t>(wid);
    const auto by = static_cast<int16_t>(borderY);
    const auto bx = static_cast<int16_t>(borderX);
    const auto totalRows = static_cast<int16_t>(h + 2 * by);
    const auto totalCols = static_cast<int16_t>(w + 2 * bx);
    // A physRows of 0, below 0 or above the total gives every logical row its own storage.
    if (physRows <= 0 || physRows > totalRows) {
        physRows = totalRows;
    }
    // The buffer is reset before any check, so every failure leaves it empty.
    buffer = QZ_ImageBuffer{};
    const vrk::qz::ElementTypeFacts* facts = vrk::qz::elementTypeFacts(type);
    if (facts == nullptr || !facts->bufferType) {
        QZ_LogMessage(kRoutine, "Invalid format of image buffer.");
        return vrk::qz::kInvalidImageFormat;
    }
    // Negative sizes or borders would place row pointers outside the block.
    if (h < 0 || w < 0 || by < 0 || bx < 0 || totalRows < 0 || totalCols < 0) {
        QZ_LogMessage(kRoutine, "Invalid buffer size.");
        return vrk::qz::kInvalidBufferSize;
    }
    const int32_t size = facts->size;
    const std::size_t arrayBytes = static_cast<std::size_t>(totalRows) * sizeof(void*);
    // Example: 64 by 64 with borders of 8 and 4-byte elements gives 80 rows of 80 columns: 25600
    // row bytes, plus 640 pointer bytes with 8-byte pointers, plus 64. The 64 covers the alignment
    // gap, which is at most 16 bytes.
    const std::size_t blockBytes =
        static_cast<std::size_t>(totalCols) * static_cast<std::size_t>(physRows) * size +
        arrayBytes + 64;
    auto* block = static_cast<unsigned char*>(takeBlock(blockBytes));
    if (block == nullptr) {
        QZ_LogMessage(kRoutine, "Failed allocating image buffers.");
        return vrk::qz::kNoMemory;
    }
    buffer.allocation = block;
    buffer.type = type;
    buffer.minY = static_cast<int16_t>(-by);
    buffer.maxY = static_cast<int16_t>(h + by - 1);
    buffer.minX = static_cast<int16_t>(-bx);
    buffer.maxX = static_cast<int16_t>(w + bx - 1);
    buffer.hgh = h;
    buffer.wid = w;
    buffer.physRows = static_cast<int16_t>(physRows);
    if (vrk::qz::bufferDumps() && totalCols % 8 != 0) {
        std::printf("##### Warning: Wid not 8-aligned...\n");
    }
    // The rows start on the first 16-byte boundary strictly behind the
    // row-pointer array, so that SIMD loops see aligned rows.
    const std::uintptr_t arrayEnd = reinterpret_cast<std::uintptr_t>(block) + arrayBytes;
    // Example: an array end of 0x1008 puts the rows at 0x1010, and an end of 0x1010 moves them on
    // to 0x1020.
    unsigned char* firstRow =
        block + ((arrayEnd + 16) & ~std::uintptr_t{15}) - reinterpret_cast<std::uintptr_t>(block);
    const int32_t minY = buffer.minY;
    // The type was checked against the table above: every buffer type has a view.
    vrk::qz::withElementType(type, vrk::qz::BufferElements{}, [&](auto element) {
        using T = typename decltype(element)::type;
        // Only the view of the buffer's element type is set; the other views stay null from the
        // reset.
        vrk::qz::rowsOf<T>(buffer) =
            vrk::qz::buildView<T>(block, firstRow, totalRows, physRows, totalCols, bx, minY);
    });
    buffer.norm = 1.0f;
    if (vrk::qz::bufferDumps()) {
        dump_buffer_info("QZ_Allocimagbuffer (imBuf )", &buffer);
    }
    return vrk::qz::kSuccess;
}

}  // namespace

int32_t allocImageBufferIn(KeptBlock& kept, int32_t hgh, int32_t wid, int32_t borderY,
                           int32_t borderX, int32_t type, QZ_ImageBuffer& buffer,
                           int32_t physRows) {
    return layOutImageBuffer(hgh, wid, borderY, borderX, type, buffer, physRows,
                             [&kept](std::size_t bytes) {
                                 // A held block is kept when keptBlockFits accepts its size;
                                 // otherwise it is freed and replaced. A failed malloc leaves a
                                 // null block of 0 bytes, which the layout reports as kNoMemory.
                                 if (!keptBlockFits(kept.bytes, bytes)) {
                                     freeKeptBlock(kept);
                                     kept.block = std::malloc(bytes);
                                     kept.bytes = kept.block != nullptr ? bytes : 0;
                                 }
                                 return kept.block;
                             });
}

// Resetting after the free leaves a null block of 0 bytes, ready for the next allocation.
void freeKeptBlock(KeptBlock& kept) {
    std::free(kept.block);
    kept = KeptBlock{};
}

}  // namespace vrk::qz

int32_t QZ_AllocImageBuffer(int32_t hgh, int32_t wid, int32_t borderY, int32_t borderX,
                            int32_t type, QZ_ImageBuffer& buffer, int32_t physRows) {
    // Every call takes a new block from malloc, which QZ_FreeImageBuffer gives back.
    return vrk::qz::layOutImageBuffer(hgh, wid, borderY, borderX, type, buffer, physRows,
                                      [](std::size_t bytes) { return std::malloc(bytes); });
}

int32_t QZ_FreeImageBuffer(QZ_ImageBuffer& buffer) {
    // The block and the views into it are forgotten, so that a second free
    // or a late access cannot touch released memory.
    std::free(buffer.allocation);
    buffer.allocation = nullptr;
    buffer.uc = nullptr;
    buffer.us = nullptr;
    buffer.ss = nullptr;
    buffer.sl = nullptr;
    buffer.slx2 = nullptr;
    buffer.slx4 = nullptr;
    buffer.slx8 = nullptr;
    return vrk::qz::kSuccess;
}

// Zeroes every row from minY to maxY across the full width, borders included. The norm is reset
// even when the type is unknown.
int32_t QZ_ClearImageBuffer(QZ_ImageBuffer& buffer) {
    buffer.norm = 1.0f;
    const bool known = vrk::qz::withElementType(
        buffer.type, vrk::qz::ScalarBufferElements{}, [&buffer](auto element) {
            using T = typename decltype(element)::type;
            T** rows = vrk::qz::rowsOf<T>(buffer);
            for (int32_t r = buffer.minY; r <= buffer.maxY; ++r) {
                std::fill(rows[r] + buffer.minX, rows[r] + buffer.maxX + 1, T{0});
            }
        });
    if (!known) {
        QZ_LogMessage("QZ_ClearImageBuffer", "Invalid format of image buffer.");
        return vrk::qz::kInvalidImageFormat;
    }
    return vrk::qz::kSuccess;
}

// Fills the borders around rect with the nearest values inside it. The side borders are filled
// first, so the rows copied above and below the rectangle already carry them.
int32_t QZ_ExpandBorders(QZ_ImageBuffer& buffer, const QZ_Rect& rect) {
    const bool known = vrk::qz::withElementType(
        buffer.type, vrk::qz::ScalarBufferElements{}, [&buffer, &rect](auto element) {
            using T = typename decltype(element)::type;
            T** rows = vrk::qz::rowsOf<T>(buffer);
            for (int32_t r = rect.y1; r <= rect.y2; ++r) {
                T* row = rows[r];
                std::fill(row + buffer.minX, row + rect.x1, row[rect.x1]);
                std::fill(row + rect.x2 + 1, row + buffer.maxX + 1, row[rect.x2]);
            }
            const std::size_t bytes =
                static_cast<std::size_t>(buffer.maxX - buffer.minX + 1) * sizeof(T);
            for (int32_t r = buffer.minY; r < rect.y1; ++r) {
                // memmove stays defined even when two logical rows share one physical row.
                std::memmove(rows[r] + buffer.minX, rows[rect.y1] + buffer.minX, bytes);
            }
            for (int32_t r = rect.y2 + 1; r <= buffer.maxY; ++r) {
                std::memmove(rows[r] + buffer.minX, rows[rect.y2] + buffer.minX, bytes);
            }
        });
    if (!known) {
        QZ_LogMessage("QZ_ExpandBorders", "Invalid format of image buffer.");
        return vrk::qz::kInvalidImageFormat;
    }
    return vrk::qz::kSuccess;
}

// Prints each border width, the range from minimum through the last inner index to maximum on both
// axes, the type's name and physRows.
void dump_buffer_info(const char* label, const QZ_ImageBuffer* buffer) {
    if (buffer == nullptr) {
        std::printf("ERROR: Illegal argument for dump_buffer_info()...\n");
        return;
    }
    const vrk::qz::ElementTypeFacts* facts = vrk::qz::elementTypeFacts(buffer->type);
    if (facts == nullptr) {
        std::printf("Illegal image type : %d \n", buffer->type);
        return;
    }
    std::printf("!! %s :: Y: (+%d) [ %d ..(0,%d)..%d ]  X: (+%d) [ %d ..(0,%d)..%d ] %s alloc=%d\n",
                label, -buffer->minY, buffer->minY, buffer->hgh - 1, buffer->maxY, -buffer->minX,
                buffer->minX, buffer->wid - 1, buffer->maxX, facts->name, buffer->physRows);
}
