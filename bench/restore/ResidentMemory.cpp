/*
 * Reads the process's resident memory from /proc/self/status at four points: before a large Std
 * restore, after it, after a 64 x 64 one, and after the enhancement object made here is destroyed.
 * The readings are taken only between the calls, so each difference covers exactly one step. If
 * the object cannot be created, nothing is measured.
 */
#include "ResidentMemory.h"

#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vrk::bench {

namespace {

// VmRSS of /proc/self/status in MB; -1 where it cannot be read.
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // A line such as "VmRSS:   12345 kB" leaves "   12345 kB"; stod skips the spaces and
            // stops at " kB", giving 12345 / 1024 = 12.06 MB.
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1.0;
}

struct Image {
    int32_t hgh;
    int32_t wid;
};

}  // namespace

void reportResidentMemory(const QZ_StdPar& std) {
    constexpr Image kLarge{2300, 3000};
    constexpr Image kSmall{64, 64};
    // Images of their own: their pages are resident before the first reading.
    std::vector<uint8_t> src(static_cast<size_t>(kLarge.hgh) * kLarge.wid);
    for (size_t i = 0; i < src.size(); ++i) {
        // For example, i = 1 gives 7919 >> 5 = 247.
        src[i] = static_cast<uint8_t>((i * 7919u) >> 5);
    }
    std::vector<uint8_t> dst(src.size(), 1);
    IEObject* object = nullptr;
    if (QZ_IEObjectCreate(&object) != 0) {
        std::printf("Resident memory: no enhancement object\n");
        return;
    }
    const double before = residentMb();
    const int32_t largeStatus =
        QZ_ImageRestore(src.data(), dst.data(), 0, &std, kLarge.hgh, kLarge.wid, 3);
    const double afterLarge = residentMb();
    // Reuses the large buffers, which stay allocated until return, so a later drop in the readings
    // is not these vectors being freed.
    const int32_t smallStatus =
        QZ_ImageRestore(src.data(), dst.data(), 0, &std, kSmall.hgh, kSmall.wid, 3);
    const double afterSmall = residentMb();
    QZ_IEObjectDestroy(&object);
    const double afterDestroy = residentMb();
    // Sizes print as width x height, so the large one shows as 3000 x 2300.
    std::printf(
        "Resident memory (MB): %.1f before, %.1f after a %d x %d Std restore (status %d), %.1f "
        "after a %d x %d one (status %d), %.1f after the last enhancement object is destroyed\n",
        before, afterLarge, kLarge.wid, kLarge.hgh, largeStatus, afterSmall, kSmall.wid, kSmall.hgh,
        smallStatus, afterDestroy);
}

}  // namespace vrk::bench
