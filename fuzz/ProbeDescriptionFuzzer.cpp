// "probes.xml" as a client's settings directory may hold it.
#include <vrk_utils/QelProbe.h>

#include <cstdint>

#include "FuzzFile.h"
#include "ProbeDescriptionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 64 KiB are skipped before any file is written.
    if (size > 65536) {
        return 0;
    }
    const std::string path = vrk::fuzz::writeInput("probes.xml", data, size);
    // The same written file is read once per code, including 255 and -1 besides 0 to 2.
    for (int code : {0, 1, 2, 255, -1}) {
        // A fresh zeroed probe for each read keeps one read's output out of the next.
        QelProbe probe{};
        vrk::sdk::readProbeDescription(code, path.c_str(), &probe);
    }
    return 0;
}
