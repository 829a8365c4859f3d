// Records of a focus cache file: one record read from any bytes, for a
// linear and a curved probe.
#include <vrk_seq/Focus.h>
#include <vrk_utils/QelProbe.h>

#include <cstdint>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4 * static_cast<size_t>(Focus::kRecordBytes)) {
        return 0;
    }
    for (int type : {PROBE_LINEAR, PROBE_CURVED}) {
        QelProbe probe{};
        probe.id = 1;
        probe.type = type;
        probe.elements = 128;
        probe.pitch = 300;
        probe.radius = type == PROBE_CURVED ? 40000 : 0;
        std::unique_ptr<FILE, int (*)(FILE*)> file(fmemopen(const_cast<uint8_t*>(data), size, "rb"),
                                                   &std::fclose);
        if (!file) {
            return 0;
        }
        Focus focus(&probe, 0, 0);
        while (focus.create(file.get())) {
        }
    }
    return 0;
}
