/*
 * Copies result planes line by line from the session's read positions into the registered
 * destination, choosing a layout from the plane count, the packing and the values per pixel. After
 * a successful copy it advances every read position and the count of lines copied, so the next
 * call continues with the following line.
 */
#include "ResultCopyOut.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ConvState.h"

namespace {

constexpr int32_t kMargin = 8;

enum class Layout { Interleaved, SinglePlane, FourRuns, Refused };

// For example, 8 planes with packing 0 and n 4 are interleaved, and 8 planes with packing 1 and n
// 2 are refused.
Layout layoutFor(int32_t planes, int32_t packing, int32_t n) {
    if (planes == 1) {
        return n == 2 ? Layout::Refused : Layout::SinglePlane;
    }
    if (planes == 4 || planes == 8) {
        if (packing == 0) {
            return (n == 1 || n == 4) ? Layout::Interleaved : Layout::Refused;
        }
        return n == 2 ? Layout::Refused : Layout::FourRuns;
    }
    return (planes >= 2 && planes <= 7) ? Layout::Interleaved : Layout::Refused;
}

}  // namespace

bool Conv_check_alignment(const void* pointer, int32_t alignment) {
    return reinterpret_cast<uintptr_t>(pointer) % static_cast<uintptr_t>(alignment) == 0;
}

int32_t Conv_copy_results(int32_t packing, int32_t n, int32_t tiled) {
    ConvSession& session = convState().session;
    if (session.area == nullptr) {
        return -1;
    }
    // The destination must be aligned to 4 bytes per value per pixel, so n 4 requires 16.
    if (!Conv_check_alignment(session.area, 4 * n)) {
        std::fprintf(stderr, "Not aligned pointer(%d)= 0x%8lx checked..\n", 4 * n,
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(session.area)));
        return -1;
    }
    if (tiled != 0) {
        std::printf("This code not updated, check saved version and update!!!\n");
        return -1;
    }
    const int32_t planes = session.outputCount;
    const int32_t lines = session.areaLines;
    if ((packing != 0 && packing != 1) || planes < 1 || planes > kMaxFilters || lines < 0 ||
        lines > session.planeRows - session.linesCopied) {
        return -1;
    }
    const Layout layout = layoutFor(planes, packing, n);
    if (layout == Layout::Refused) {
        return -1;
    }
    const int32_t w = session.planeRowLength;
    // Each plane row has 8 margin entries on both sides, so w 100 gives 116 entries per row.
    const int32_t rowEntries = w + 2 * kMargin;
    uint32_t* destination = static_cast<uint32_t*>(session.area);
    for (int32_t k = 0; k < lines; ++k) {
        uint32_t* line = destination + static_cast<ptrdiff_t>(k) * rowEntries * planes;
        const uint32_t* rows[kMaxFilters];
        for (int32_t p = 0; p < planes; ++p) {
            rows[p] = reinterpret_cast<const uint32_t*>(session.readPositions[p]) +
                      static_cast<ptrdiff_t>(k) * rowEntries;
        }
        switch (layout) {
            case Layout::Interleaved:
                for (int32_t x = 0; x < rowEntries; ++x) {
                    for (int32_t p = 0; p < planes; ++p) {
                        line[x * planes + p] = rows[p][x];
                    }
                }
                break;
            case Layout::SinglePlane:
                std::memcpy(line + kMargin, rows[0] + kMargin, static_cast<size_t>(w) * 4);
                break;
            case Layout::FourRuns:
                // Each run reads 16 bytes per plane, so when w is 10 the group at x 8 also reads
                // entries 10 and 11 from the right margin.
                for (int32_t x = 0; x < w; x += 4) {
                    // Groups start after 8 x planes margin entries, so with 4 planes the group at
                    // x 4 starts at entry 32 + 16 = 48.
                    uint32_t* group = line + kMargin * planes + x * planes;
                    for (int32_t p = 0; p < planes; ++p) {
                        std::memcpy(group + 4 * p, rows[p] + kMargin + x, 16);
                    }
                }
                break;
            case Layout::Refused:
                break;
        }
    }
    for (int32_t p = 0; p < planes; ++p) {
        // Read positions are byte offsets of 4 bytes per entry, so 2 lines of 116 entries move
        // each position by 928.
        session.readPositions[p] += static_cast<ptrdiff_t>(lines) * rowEntries * 4;
    }
    session.linesCopied += lines;
    return 0;
}
