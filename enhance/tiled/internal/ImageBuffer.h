#pragma once

#include <qzrestore/QzElementType.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A tile-sized image with borders on all four sides, addressed by logical row
// and column indices that run negative into the borders. One block holds the
// row pointers and the rows. Only the view of the buffer's own type is set:
// it is indexed by logical row from minY to maxY, and each row pointer points
// at the element of logical column 0. A buffer with fewer physical rows than
// logical rows is a rolling window: rows physRows apart share memory.
struct QZ_ImageBuffer {
    void* allocation;
    int32_t type;
    uint8_t** uc;
    uint16_t** us;
    int16_t** ss;
    int32_t** sl;
    int32_t (**slx2)[2];
    int32_t (**slx4)[4];
    int32_t (**slx8)[8];
    int16_t minY;
    int16_t maxY;
    int16_t minX;
    int16_t maxX;
    int16_t hgh;
    int16_t wid;
    int16_t physRows;
    // Turns a stored value back into the scale of the caller's image.
    float norm;
};

// Sizes and borders are taken as 16-bit values; physRows 0 means all rows.
int32_t QZ_AllocImageBuffer(int32_t hgh, int32_t wid, int32_t borderY, int32_t borderX,
                            int32_t type, QZ_ImageBuffer& buffer, int32_t physRows);
// Frees the block (the record keeps its other fields); always 0.
int32_t QZ_FreeImageBuffer(QZ_ImageBuffer& buffer);
// Zeros every element and resets norm; types 0 to 3.
int32_t QZ_ClearImageBuffer(QZ_ImageBuffer& buffer);
// Replicates the edge of the valid part rect outward over the whole buffer;
// types 0 to 3.
struct QZ_Rect;
int32_t QZ_ExpandBorders(QZ_ImageBuffer& buffer, const QZ_Rect& rect);
// Prints the buffer's geometry to standard output.
void dump_buffer_info(const char* label, const QZ_ImageBuffer* buffer);

namespace vrk::qz {

// The view of element type T in a buffer: a reference to the member that
// holds it, const when the buffer is.
template <typename T, typename Buffer>
auto& rowsOf(Buffer& buffer) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        return buffer.uc;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return buffer.us;
    } else if constexpr (std::is_same_v<T, int16_t>) {
        return buffer.ss;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return buffer.sl;
    } else if constexpr (std::is_same_v<T, int32_t[2]>) {
        return buffer.slx2;
    } else if constexpr (std::is_same_v<T, int32_t[4]>) {
        return buffer.slx4;
    } else {
        static_assert(std::is_same_v<T, int32_t[8]>, "no view of this element type");
        return buffer.slx8;
    }
}

// A block that outlives the image buffers laid out in it: a worker slot
// keeps its blocks from one restore to the next, so that a restore finds its
// buffers' pages already in memory.
struct KeptBlock {
    void* block = nullptr;
    std::size_t bytes = 0;
};

// Whether a kept block of held bytes serves a buffer of needed bytes: large
// enough, and at most twice the size, so that a smaller image gives back the
// excess of a larger one.
constexpr bool keptBlockFits(std::size_t held, std::size_t needed) {
    return held >= needed && held / 2 <= needed;
}

// QZ_AllocImageBuffer into kept: its block is reused when it fits and
// replaced by one of the size needed otherwise. The buffer's allocation
// is the kept block; it is released with freeKeptBlock, never through the
// buffer.
int32_t allocImageBufferIn(KeptBlock& kept, int32_t hgh, int32_t wid, int32_t borderY,
                           int32_t borderX, int32_t type, QZ_ImageBuffer& buffer, int32_t physRows);
void freeKeptBlock(KeptBlock& kept);

// Owns one image buffer for its scope.
class ImageBufferHolder {
  public:
    ImageBufferHolder() : m_buffer{} {}
    ImageBufferHolder(const ImageBufferHolder&) = delete;
    ImageBufferHolder& operator=(const ImageBufferHolder&) = delete;
    ~ImageBufferHolder() { QZ_FreeImageBuffer(m_buffer); }

    QZ_ImageBuffer& get() { return m_buffer; }

  private:
    QZ_ImageBuffer m_buffer;
};

}  // namespace vrk::qz
