// Probe information files as a client hands them over: the input is the
// file, looked up by the id of its first record and by ids it need not hold.
// A record found carries the id asked for, and nothing past the stored part
// of the record is written.
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader refuses a file longer than 32 records once that much is
    // read: a little more than that tries every road.
    if (size > 64 * kProbeInfoRecordSize) {
        return 0;
    }
    const std::string path = vrk::fuzz::writeInput("probes.bin", data, size);
    int32_t firstId = 0;
    if (size >= 84) {
        std::memcpy(&firstId, data + 80, sizeof firstId);
    }
    for (const int32_t id : {firstId, 0, -1, INT_MIN, INT_MAX}) {
        QelProbe probe;
        std::memset(&probe, 0x5A, sizeof probe);
        const bool found = vrk_utils::loadProbeInfo(id, path.c_str(), &probe);
        if (found && (probe.id != id || probe.name[sizeof probe.name - 1] != '\0')) {
            std::abort();
        }
        if (probe.motorHome != 0x5A5A5A5A || probe.txChannelCount != 0x5A5A5A5A) {
            std::abort();
        }
    }
    return 0;
}
