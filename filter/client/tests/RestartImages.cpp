// One image of one entry of the enhancement engine, as a process of its own
// gives it for a processor type forced in one of three ways:
//
//   fresh           the type forced before the engine's first start-up;
//   forced-first    the same, then a session that leaves the convolution
//                   library's switches as a Std restore and the path
//                   keywords of a packed restore leave them, then
//                   QZ_ImageRestoreDLLExit();
//   forced-running  a session on automatic detection that leaves the same
//                   and tiled output for every group besides, the type
//                   forced on the running engine, QZ_ImageRestoreDLLExit().
//
// The entry then runs once, on the start-up that comes with it. Arguments:
// the sample filter folder, the type (2, 3, 4), the way, the entry
// (RestartImages.h). Prints "image <status> <pixels in hex>" on a line of
// its own (the convolution library may print notices of its own); exit
// status 0 unless the arguments are wrong.
#include "RestartImages.h"

#include <kelda/kelda.h>
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vrk::filter::testing::kRestartHgh;
using vrk::filter::testing::kRestartWid;

// The sets of the sample files (the Std set with smaller kernels), a
// W-first WEnh set and a multi-band set of two bands that W alone filters.
struct Sets {
    explicit Sets(const std::string& folder) : container(folder + "/container.txt") {
        ok = QZ_ReadParameters((folder + "/std.txt").c_str(), &std) == 0 &&
             QZ_ReadParametersW((folder + "/w.txt").c_str(), &w) == 0;
        // Small kernels: the portable forms under the thread sanitizer are
        // slow enough with them.
        std::strcpy(std.oriFilter, "ori1_s05");
        std::strcpy(std.enhFilter, "enh2a_s07");
        wEnh = QZ_WEnhPar{2, w, std};
        mb.id = 6;
        mb.resolution = 0.2;
        mb.bandCount = 2;
        mb.bands[0] = QZ_MBEnhBand{1, 1.5, 1.0, 0.1, w, std};
        mb.bands[1] = QZ_MBEnhBand{1, 1.0, 1.0, 1.0, w, std};
    }

    std::string container;
    bool ok = false;
    QZ_StdPar std{};
    QZ_WPar w{};
    QZ_WEnhPar wEnh{};
    QZ_MBEnhPar mb{};
};

// Edges and texture over the whole range of the type.
std::vector<uint8_t> sourceImage() {
    std::vector<uint8_t> image(static_cast<size_t>(kRestartHgh) * kRestartWid);
    for (size_t i = 0; i < image.size(); ++i) {
        const size_t row = i / kRestartWid;
        const size_t column = i % kRestartWid;
        image[i] = static_cast<uint8_t>(12 + column * 2 + (row % 11) * 7 +
                                        ((row / 6 + column / 8) % 2) * 70);
    }
    return image;
}

int32_t runEntry(const std::string& entry, Sets& sets, const std::vector<uint8_t>& src,
                 std::vector<uint8_t>& dst) {
    if (entry == "QZ_WRestore") {
        return QZ_WRestore(src.data(), dst.data(), 0, &sets.w, kRestartHgh, kRestartWid, 3);
    }
    if (entry == "QZ_WRestore2") {
        return QZ_WRestore2(src.data(), dst.data(), 0, &sets.w, kRestartHgh, kRestartWid, 3, 0x100);
    }
    if (entry == "WEnh") {
        return QZ_ImageEnhancement2(src.data(), dst.data(), 0, kRestartHgh, kRestartWid, &sets.wEnh,
                                    sets.wEnh.id, 0.0);
    }
    if (entry == "QZ_MBEnhancement") {
        return QZ_MBEnhancement(src.data(), 0, kRestartHgh, kRestartWid, sets.mb.resolution,
                                &sets.mb, dst.data());
    }
    if (entry == "kelda") {
        kelda filter;
        if (!filter.init(sets.container.c_str())) {
            return -1;
        }
        // The container's second entry is its W set.
        return filter.apply(src.data(), dst.data(), kRestartWid, kRestartHgh, 1, true) ? 0 : -1;
    }
    if (entry == "QZ_ImageRestore2") {
        return QZ_ImageRestore2(src.data(), dst.data(), 0, &sets.std, kRestartHgh, kRestartWid, 3,
                                0);
    }
    return -2;
}

// What a session of a program may leave in the convolution library: the
// output modes of a Std restore's kernel load, the integer path and the
// prescaled averaging; with clientModes, tiled output for every group too.
// The restore's image does not count: it runs on a corner of the image.
void sessionLeavingSwitches(const Sets& sets, const std::vector<uint8_t>& src, bool clientModes) {
    constexpr int16_t kCorner = 16;
    std::vector<uint8_t> scratch(src.size());
    QZ_ImageRestore2(src.data(), scratch.data(), 0, &sets.std, kCorner, kCorner, 3, 0);
    QZ_GetOverlap("PMA_CONV");
    QZ_GetOverlap("PMA_PMK");
    if (clientModes) {
        int32_t allTiled = 0x80 | 0x1F;
        QZ_BoardErrorInfo(27, &allTiled, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <filter folder> <type> <way> <entry>\n", argv[0]);
        return 2;
    }
    Sets sets(argv[1]);
    int32_t type = std::atoi(argv[2]);
    const std::string way = argv[3];
    const std::string entry = argv[4];
    if (!sets.ok || (way != "fresh" && way != "forced-first" && way != "forced-running")) {
        std::fprintf(stderr, "cannot read the sets, or no such way: %s\n", way.c_str());
        return 2;
    }
    const std::vector<uint8_t> src = sourceImage();
    if (way != "forced-running") {
        QZ_BoardErrorInfo(100, &type, nullptr);
    }
    if (way != "fresh") {
        sessionLeavingSwitches(sets, src, way == "forced-running");
        if (way == "forced-running") {
            QZ_BoardErrorInfo(100, &type, nullptr);
        }
        QZ_ImageRestoreDLLExit();
    }
    std::vector<uint8_t> dst(src.size(), 0);
    const int32_t status = runEntry(entry, sets, src, dst);
    if (status == -2) {
        std::fprintf(stderr, "no such entry: %s\n", entry.c_str());
        return 2;
    }
    std::string line = "image " + std::to_string(status) + " ";
    static const char kDigits[] = "0123456789abcdef";
    for (const uint8_t pixel : dst) {
        line += kDigits[pixel >> 4];
        line += kDigits[pixel & 15];
    }
    std::printf("\n%s\n", line.c_str());
    return 0;
}
