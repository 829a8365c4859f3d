/*
 * Tests loadProbeInfo, which scans a file of 164-byte records and copies the first record whose id
 * matches into the stored part of a QelProbe. Records are built byte by byte in little-endian
 * order. Each probe starts filled with 0x5A, so a test can tell which bytes the load wrote, which
 * it zeroed and which it left alone.
 */
#include <gtest/gtest.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cstring>
#include <string>

#include "TempFile.h"

namespace {

void appendLE32(std::string& out, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    // Low byte first: shift 0 emits bits 0-7, then 8-15 and so on, whatever the host's byte order.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(u >> shift));
}

// One 164-byte record as the file stores it: every 32-bit field after the id
// holds id x 100 + its field index, so a misplaced field shows.
std::string record(const std::string& name, int32_t id) {
    std::string out(name);
    // Pads or cuts the name to exactly 80 bytes so the id always starts at offset 80; 80 + 21 x 4
    // = 164.
    out.resize(80, '\0');
    appendLE32(out, id);
    for (int field = 1; field < 21; ++field) appendLE32(out, id * 100 + field);
    return out;
}

QelProbe filledProbe() {
    QelProbe probe;
    // 0x5A in every byte makes each int field read 0x5A5A5A5A until something overwrites it.
    std::memset(&probe, 0x5A, sizeof probe);
    return probe;
}

bool storedPartIsZero(const QelProbe& probe) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&probe);
    // Only the first kProbeInfoRecordSize bytes are checked; fields past them are expected to keep
    // 0x5A.
    for (size_t i = 0; i < kProbeInfoRecordSize; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST(ProbeInfoFile, FirstMatchingRecordWinsAndLaterFieldsAreKept) {
    // The id 5 appears twice, so the test can show that the first such record is the one taken.
    TempFile file("probes.bin", record("curved", 5) + record("linear", 7) + record("second", 5));
    QelProbe probe = filledProbe();
    ASSERT_TRUE(vrk_utils::loadProbeInfo(5, file.path().c_str(), &probe));
    EXPECT_STREQ(probe.name, "curved");
    EXPECT_EQ(probe.id, 5);
    EXPECT_EQ(probe.type, 501);
    EXPECT_EQ(probe.elements, 502);
    // 512 = 5 x 100 + 12, which places pinOffset at field index 12 of the record.
    EXPECT_EQ(probe.pinOffset, 512);
    EXPECT_EQ(probe.motorFov, 513);
    EXPECT_EQ(probe.reserved[0], 514);
    EXPECT_EQ(probe.reserved[3], 517);
    EXPECT_EQ(probe.motorSteps, 518);
    EXPECT_EQ(probe.motorTbp, 520);
    // Beyond the stored part the record keeps what it held.
    EXPECT_EQ(probe.motorHome, 0x5A5A5A5A);
    EXPECT_EQ(probe.txChannelCount, 0x5A5A5A5A);

    ASSERT_TRUE(vrk_utils::loadProbeInfo(7, file.path().c_str(), &probe));
    EXPECT_STREQ(probe.name, "linear");
    EXPECT_EQ(probe.motorRadius, 719);
}

TEST(ProbeInfoFile, NoMatchEmptyFileAndShortTailZeroTheStoredPart) {
    const std::string twoRecords = record("curved", 5) + record("linear", 7);
    // There are three ways to miss: no record with id 9, an empty file, and a third record cut to
    // 163 bytes so that its id is present but the record is short.
    const std::string cases[] = {twoRecords, "", twoRecords + record("phased", 9).substr(0, 163)};
    for (const std::string& content : cases) {
        TempFile file("probes.bin", content);
        QelProbe probe = filledProbe();
        EXPECT_FALSE(vrk_utils::loadProbeInfo(9, file.path().c_str(), &probe));
        EXPECT_TRUE(storedPartIsZero(probe));
        EXPECT_EQ(probe.motorHome, 0x5A5A5A5A);
    }
}

TEST(ProbeInfoFile, MissingFileOrRecordIsRefusedUntouched) {
    QelProbe probe = filledProbe();
    EXPECT_FALSE(vrk_utils::loadProbeInfo(5, "/nonexistent/probes.bin", &probe));
    // A file that cannot be opened must leave the probe unchanged, unlike a file that is read
    // without finding a match.
    EXPECT_EQ(probe.id, 0x5A5A5A5A);
    EXPECT_FALSE(vrk_utils::loadProbeInfo(5, nullptr, &probe));
    TempFile file("probes.bin", record("curved", 5));
    EXPECT_FALSE(vrk_utils::loadProbeInfo(5, file.path().c_str(), nullptr));
}

TEST(ProbeInfoFile, NameFillingAllEightyBytesIsTerminated) {
    TempFile file("probes.bin", record(std::string(80, 'N'), 3));
    QelProbe probe = filledProbe();
    ASSERT_TRUE(vrk_utils::loadProbeInfo(3, file.path().c_str(), &probe));
    // An 80-byte name fills the whole field, so only 79 characters survive and the name still ends
    // in a terminator.
    EXPECT_EQ(std::string(probe.name), std::string(79, 'N'));
}

}  // namespace
