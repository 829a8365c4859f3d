#include <vrk_utils/ByteOrder.h>
#include <vrk_utils/UtilityFunctions.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

using Record = std::array<unsigned char, kProbeInfoRecordSize>;

// Ids are the 5-bit probe codes of a connector and the first record of an id
// wins: a file holds at most one reachable record per code. A longer file
// (an endless one among them) is refused once that much is read.
constexpr size_t kMaxRecords = 32;

// Visits the stored 32-bit fields of a record in file order, from the id at
// offset 80 to the motor tbp at offset 160.
template <typename Probe, typename Visit>
void forEachStoredField(Probe& probe, Visit visit) {
    visit(probe.id);
    visit(probe.type);
    visit(probe.elements);
    visit(probe.pitch);
    visit(probe.radius);
    visit(probe.centerFrequency);
    visit(probe.bandwidth);
    visit(probe.apexOffset);
    visit(probe.maxSteerAngle);
    visit(probe.maxFocusDistance);
    visit(probe.minLineDuration);
    visit(probe.minFocusDistDoppler);
    visit(probe.pinOffset);
    visit(probe.motorFov);
    for (int32_t& reserved : probe.reserved) visit(reserved);
    visit(probe.motorSteps);
    visit(probe.motorRadius);
    visit(probe.motorTbp);
}

void decodeRecord(const Record& bytes, QelProbe& probe) {
    std::memcpy(probe.name, bytes.data(), sizeof(probe.name));
    // A record written by anything but this system may fill all 80 bytes.
    probe.name[sizeof(probe.name) - 1] = '\0';
    const unsigned char* cursor = bytes.data() + sizeof(probe.name);
    forEachStoredField(probe, [&cursor](int32_t& field) {
        field = static_cast<int32_t>(vrk::readLE32(cursor));
        cursor += 4;
    });
}

void clearStoredPart(QelProbe& probe) {
    std::memset(probe.name, 0, sizeof(probe.name));
    forEachStoredField(probe, [](int32_t& field) { field = 0; });
}

}  // namespace

bool vrk_utils::loadProbeInfo(int probeId, const char* path, QelProbe* probe) {
    if (probe == nullptr || path == nullptr)
        return false;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return false;

    Record bytes;
    for (size_t records = 0; std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
         ++records) {
        if (records == kMaxRecords) {
            std::fprintf(stderr,
                         "vrk_utils::loadProbeInfo(): \"%s\" is not a probe information file: "
                         "longer than the %zu bytes of the largest one\n",
                         path, kMaxRecords * kProbeInfoRecordSize);
            return false;
        }
        if (static_cast<int32_t>(vrk::readLE32(bytes.data() + offsetof(QelProbe, id))) == probeId) {
            decodeRecord(bytes, *probe);
            return true;
        }
    }
    clearStoredPart(*probe);
    return false;
}
